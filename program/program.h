// The program over a back-end: Form1 built from its design, Module1 and the handlers.
#pragma once

#include "launcher/form1.h"
#include "platform/backend.h"
#include "platform/runtime.h"

namespace program {

class Program {
 public:
  explicit Program(platform::Backend& backend);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program's whole life: the load event, then the window shown, then its events until the
  // end. Returns the exit status.
  int run();

  platform::Runtime& runtime() { return runtime_; }
  launcher::Module1& module1() { return module1_; }
  launcher::Form1& form1() { return form1_; }

 private:
  platform::Backend& backend_;
  platform::Runtime runtime_;
  launcher::Module1 module1_;
  launcher::Form1 form1_;
};

}  // namespace program
