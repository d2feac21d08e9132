// What a platform operation that can fail returns: its value, or the failure that kept it from
// one. No exceptions: the programs are built without them, whose unwind tables and runtime came
// to a fifth of the Linux program, read from the disc at every start.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// Why an operation could not be carried out: for diagnostics, and the system's error number
// where one decides what happens next.
class Failure {
 public:
  explicit Failure(std::string what, int code = 0) : what_(std::move(what)), code_(code) {}
  const char* what() const noexcept { return what_.c_str(); }
  int code() const noexcept { return code_; }  // 0 where the system gave none

 private:
  std::string what_;
  int code_;
};

// Success, or a failure. A default-made Status is success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }  // only where !ok()

 private:
  std::optional<Failure> failure_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }  // only where !ok()

  // The value; only where ok().
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T&& operator*() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  operator Status() const { return failure_ ? Status(*failure_) : Status(); }

  // f(value) where there is one, and what it returns (a Status, a Result, or nothing: success);
  // the failure otherwise.
  template <class F, class R = std::invoke_result_t<F, T&&>>
  auto andThen(F&& f) && -> std::conditional_t<std::is_void_v<R>, Status, R> {
    if (failure_) return std::move(*failure_);
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)(std::move(value_));
      return {};
    } else {
      return std::forward<F>(f)(std::move(value_));
    }
  }

  // Stores the value in `target` where there is one; `target` keeps its own otherwise.
  template <class Target>
  Status into(Target& target) && {
    if (failure_) return std::move(*failure_);
    target = std::move(value_);
    return {};
  }

 private:
  T value_{};
  std::optional<Failure> failure_;
};

}  // namespace platform
