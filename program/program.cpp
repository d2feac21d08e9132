#include "program/program.h"

#include "program/build.h"
#include "program/form1_design.h"

namespace program {

Program::Program(platform::Backend& backend)
    : backend_(backend), form_(kForm1, backend.dpi()), form1_(module1_, form_, backend.system()) {
  build(form_);
}

int Program::run() {
  return platform::start(backend_, form_, form1_);
}

}  // namespace program
