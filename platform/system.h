// The run-time and operating-system services the handlers take. Every operation reports a
// failure in its result; the registry read by its result code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/failure.h"

namespace platform {

enum class RootKey : std::uint32_t { ClassesRoot = 0x80000000u };

inline constexpr std::int32_t kErrorSuccess = 0;
inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorMoreData = 234;

// How the registered browser command becomes the browser to start.
enum class BrowserRule {
  ExePath,       // the path up to ".exe", lower case, opening quote dropped
  ExecTemplate,  // the whole command line, field codes and all
};

// Fixed properties of a platform, not operations: they cannot fail.
struct Conventions {
  char16_t separator;  // of directories
  BrowserRule browserRule;
};

class System {
 public:
  virtual Conventions conventions() const noexcept = 0;

  // Modal; the box bears the application title and an OK button. Returns once dismissed.
  virtual Status msgBox(std::u16string_view prompt) = 0;

  // Starts the command with a normal window that gets the focus; returns without waiting.
  virtual Status shell(const Command& command) = 0;

  // Ends the program at once. The back-ends' never returns; the tests' records the end and
  // returns, and the handler returns right after it.
  virtual void end() = 0;

  virtual Result<std::u16string> curDir() = 0;

  // The URL under which the browser opens the file at `path`.
  virtual Result<std::u16string> pageUrl(std::u16string_view path) = 0;

  // The system's "ANSI" code page, in and out.
  virtual Result<std::string> toAnsi(std::u16string_view text) = 0;
  virtual Result<std::u16string> fromAnsi(std::string_view bytes) = 0;

  // Default value of `subKey` under `root` in the "ANSI" code page, written with its NUL at the
  // start of `buffer`; the bytes behind the NUL stay. A value that does not fit grows the buffer
  // to the value and its NUL. Reports by its result.
  virtual std::int32_t regQueryValueA(RootKey root, const char* subKey, std::string& buffer) = 0;

 protected:
  ~System() = default;
};

}  // namespace platform
