/*
 * Builds the form's controls in the constructor, so they exist before run() hands the form and its
 * handlers to platform::start.
 */
#include "launcher/program.h"

#include "window/builder.h"
#include "window/design.h"

namespace launcher {

Program::Program(platform::Backend& backend)
    : backend_(backend),
      form_(window::kForm1, backend.dpi()),
      form1_(module1_, form_, backend.system()) {
  window::build(form_);
}

int Program::run() {
  return platform::start(backend_, form_, form1_);
}

}  // namespace launcher
