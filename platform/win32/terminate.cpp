// What ends the program when an exception finds no handler (none should: every callback catches).
// libstdc++'s own handler demangles the exception's type name onto stderr, which a GUI program
// does not have; with the demangler and the printf it needs, it came to a sixth of the program.
#include <cstdlib>

namespace __gnu_cxx {

// Takes the place of libstdc++'s verbose handler, which is then not linked in.
[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
