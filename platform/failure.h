// A platform operation that could not be carried out.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

// Not a std::runtime_error: where the C++ runtime is linked in statically, that one brings
// the runtime's whole string library (its copy-on-write string among it) into the program.
struct Failure : std::exception {
  explicit Failure(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

}  // namespace platform
