// The program's start: hands Form1's design and handlers to the run time.
#include "launcher/form1.h"
#include "platform/backend.h"
#include "window/builder.h"
#include "window/design.h"

int platform::startProgram() {
  auto backend = platform::createBackend(window::kForm1);
  platform::Form form(window::kForm1, backend->dpi());
  window::build(form);
  launcher::Module1 module1;
  launcher::Form1 form1(module1, form, backend->system());
  return platform::start(*backend, form, form1);
}
