// What a toolkit back-end provides to the program. The back-end is chosen in the build.
#pragma once

#include <memory>

#include "platform/design_types.h"
#include "platform/runtime.h"
#include "platform/system.h"

namespace platform {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual double dpi() const = 0;  // of the screen the window goes to
  virtual System& system() = 0;
  // Creates the window over a built and loaded form, and shows it.
  virtual void show(Runtime& runtime) = 0;
  // Dispatches events until the program ends; returns its exit status.
  virtual int run() = 0;
};

// Defined by the back-end the build links.
std::unique_ptr<Backend> createBackend(const FormDesign& design);

// Raises the load event, then shows the window and dispatches events until the end.
inline int start(Backend& backend, Runtime& runtime, FormEvents& events) {
  runtime.setEvents(&events);
  runtime.raiseLoad();
  backend.show(runtime);
  return backend.run();
}

}  // namespace platform
