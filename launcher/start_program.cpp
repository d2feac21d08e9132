// The program's start: Form1's design and handlers on the back-end the build chose.
#include "launcher/program.h"
#include "window/design.h"

int platform::startProgram() {
  const auto backend = platform::createBackend(window::kForm1);
  return launcher::Program(*backend).run();
}
