// A platform operation that could not be carried out.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

struct Failure : std::runtime_error {
  explicit Failure(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace platform
