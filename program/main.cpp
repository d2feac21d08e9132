// The program's entry point on both platforms: the back-end the build chose, made for Form1's
// design, handed to the program. The program reads no command line.
#include "program/form1_design.h"
#include "program/program.h"

int main() {
  const auto backend = platform::createBackend(program::kForm1);
  return program::Program(*backend).run();
}
