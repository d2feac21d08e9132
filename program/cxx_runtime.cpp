// Parts of the C++ runtime that the programs bring their own of where they link it in (the
// Windows program always, the Linux one in its Release build).
#include <cstdlib>
#include <exception>
#include <new>

namespace __gnu_cxx {

// What ends the program when an exception finds no handler (none should: every callback catches).
// libstdc++'s own handler demangles the exception's type name onto stderr, which a GUI program
// does not have; with the demangler and the printf it needs, it came to a sixth of the program.
void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx

// The containers' throw helpers. libstdc++'s throw std::logic_error and its kin, whose object
// brings the runtime's whole string library along (64 KB of code and unwind tables in the
// Windows program). Nothing here catches those types by name: a catch-all sees this one the
// same way, and none else catches it.
namespace {

struct ContainerError : std::exception {
  explicit ContainerError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

namespace std {

[[noreturn]] void __throw_bad_alloc() {
  throw std::bad_alloc();
}
[[noreturn]] void __throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}
[[noreturn]] void __throw_length_error(const char* what) {
  throw ContainerError(what);
}
[[noreturn]] void __throw_logic_error(const char* what) {
  throw ContainerError(what);
}
[[noreturn]] void __throw_out_of_range(const char* what) {
  throw ContainerError(what);
}
[[noreturn]] void __throw_out_of_range_fmt(const char* what, ...) {
  throw ContainerError(what);
}

}  // namespace std
