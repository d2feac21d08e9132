// The program's entry point on both platforms: the back-end the build chose, made for Form1's
// design, handed to the program. The program reads no command line.
#include "launcher/program.h"
#include "window/design.h"

int main() {
  const auto backend = platform::createBackend(window::kForm1);
  return launcher::Program(*backend).run();
}
