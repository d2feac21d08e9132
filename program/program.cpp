/*
 * Joins the form to a back-end that must outlive it.
 */
#include "program/program.h"

#include "program/build.h"
#include "program/form1_design.h"

namespace program {

// form1_ is initialised last, as it takes module1_ and runtime_'s canvas.
Program::Program(platform::Backend& backend)
    : backend_(backend),
      runtime_(kForm1, backend.dpi()),
      form1_(module1_, runtime_.canvas(), backend.system()) {
  build(runtime_);
}

int Program::run() {
  return platform::start(backend_, runtime_, form1_);
}

}  // namespace program
