// The handlers' failure rule: run the steps in order; a step that fails is abandoned and the
// handler goes on with the next one, after the handler's own reaction to the failure.
//
// A step returns its Status, or nothing where it cannot fail.
//
// A test is a step too. Where evaluating a test fails, the step the test guards runs: the rule
// goes on with the next statement, which is inside the If. So a guard is a flag that starts true
// and that the test's step may clear:
//
//   bool needed = true;  // a failing test runs the guarded step (resume_next.h)
//   step([&] { return test().into(needed); });
//   if (needed) step([&] { return guarded(); });
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/failure.h"

namespace launcher {

class ResumeNext {
 public:
  ResumeNext() = default;  // silent
  explicit ResumeNext(std::function<void()> onFailure) : onFailure_(std::move(onFailure)) {}

  // Runs one step; true when it completed.
  template <class Step>
  bool operator()(Step&& step) {
    if constexpr (std::is_void_v<std::invoke_result_t<Step>>) {
      std::forward<Step>(step)();
      return true;
    } else {
      if (platform::Status(std::forward<Step>(step)()).ok()) return true;
      if (onFailure_) onFailure_();
      return false;
    }
  }

 private:
  std::function<void()> onFailure_;
};

}  // namespace launcher
