// The handlers' failure rule: run the steps in order; a step that fails is abandoned and the
// handler goes on with the next one, after the handler's own reaction to the failure.
//
// A test is a step too. Where evaluating a test fails, the step the test guards runs: the rule
// goes on with the next statement, which is inside the If. So a guard is a flag that starts true
// and that the test's step may clear:
//
//   bool needed = true;  // a failing test runs the guarded step (resume_next.h)
//   step([&] { needed = test(); });
//   if (needed) step([&] { guarded(); });
#pragma once

#include <functional>
#include <new>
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
    try {
      std::forward<Step>(step)();
      return true;
    } catch (const platform::Failure&) {
    } catch (const std::bad_alloc&) {
    }
    failed();
    return false;
  }

 private:
  void failed() {
    if (!onFailure_) return;
    try {
      onFailure_();
    } catch (const platform::Failure&) {  // a failing reaction has nowhere left to go
    } catch (const std::bad_alloc&) {
    }
  }

  std::function<void()> onFailure_;
};

}  // namespace launcher
