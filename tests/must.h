// What a test needs to succeed before it can check anything else: the value, or the test fails
// with the failure's text (GoogleTest reports the exception).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/controls.h"
#include "platform/failure.h"

namespace testing_support {

inline void must(const platform::Status& status) {
  if (!status) throw std::runtime_error(std::string("failed: ") + status.failure().what());
}

template <class T>
T must(platform::Result<T> result) {
  if (!result) throw std::runtime_error(std::string("failed: ") + result.failure().what());
  return *std::move(result);
}

// An entry the test knows the array to have.
inline platform::Entry& entry(platform::Controls& controls, std::int16_t index) {
  return *must(controls.lblPrompt(index));
}

}  // namespace testing_support

using testing_support::entry;
using testing_support::must;
