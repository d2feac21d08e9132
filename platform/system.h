// The run-time and operating-system services the handlers take. Every operation but the
// registry read throws Failure when it cannot be carried out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/command.h"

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
  virtual void msgBox(std::u16string_view prompt) = 0;

  // Starts the command with a normal window that gets the focus; returns without waiting.
  virtual void shell(const Command& command) = 0;

  // Ends the program at once; nothing after it runs.
  [[noreturn]] virtual void end() = 0;

  virtual std::u16string curDir() = 0;

  // The URL under which the browser opens the file at `path`.
  virtual std::u16string pageUrl(std::u16string_view path) = 0;

  // The system's "ANSI" code page, in and out.
  virtual std::string toAnsi(std::u16string_view text) = 0;
  virtual std::u16string fromAnsi(std::string_view bytes) = 0;

  // Default value of `subKey` under `root` in the "ANSI" code page, written with its NUL at the
  // start of `buffer`; the bytes behind the NUL stay. A value that does not fit grows the buffer
  // to the value and its NUL. Reports by its result.
  virtual std::int32_t regQueryValueA(RootKey root, const char* subKey, std::string& buffer) = 0;

 protected:
  ~System() = default;
};

}  // namespace platform
