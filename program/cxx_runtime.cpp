// Parts of the C++ runtime that the programs bring their own of where they link it in (the
// Windows program always, the Linux one in its Release build). The programs are built without
// exceptions: where the runtime's own would throw, they end, as GLib does when memory runs out.
// libstdc++'s versions throw, and bring its exception machinery and whole string library along.
#include <cstdlib>
#include <new>

namespace __gnu_cxx {

// What ends the program where the runtime terminates: libstdc++'s own handler demangles a type
// name onto stderr, which a GUI program does not have.
void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx

// A pure virtual function called while its object is made or destroyed. libstdc++'s calls
// std::terminate, which brings the whole exception machinery along.
extern "C" void __cxa_pure_virtual() {
  std::abort();
}

namespace std {

[[noreturn]] void __throw_bad_alloc() {
  std::abort();
}
[[noreturn]] void __throw_bad_array_new_length() {
  std::abort();
}
[[noreturn]] void __throw_bad_function_call() {
  std::abort();
}
[[noreturn]] void __throw_length_error(const char*) {
  std::abort();
}
[[noreturn]] void __throw_logic_error(const char*) {
  std::abort();
}
[[noreturn]] void __throw_out_of_range(const char*) {
  std::abort();
}
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}

}  // namespace std

// new and delete over malloc: libstdc++'s new throws bad_alloc.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  std::abort();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
