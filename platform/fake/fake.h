// A recording back-end for tests: every call is logged in order, and the n-th call of any
// operation can be made to fail. The controls are the real run time's, seen through a logging
// view that a test gives the handlers in the form's place; the window is a recording surface, and
// the event loop plays a script and returns.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/controls.h"
#include "platform/failure.h"
#include "platform/runtime.h"
#include "platform/system.h"

namespace fake {

class Recorder {
 public:
  // The n-th call of `op` from now on fails; the call is still logged.
  void fail(const std::string& op, int nth = 1) { planned_[op].push_back(calls_[op] + nth); }

  // Logs the call, then fails it as planned or runs it; a failing call is marked " !".
  template <class F>
  auto call(const std::string& op, const std::string& detail, F&& run) -> decltype(run()) {
    using Outcome = decltype(run());
    const bool planned = enter(op, detail);
    const std::size_t at = log.size() - 1;
    Outcome outcome =
        planned ? Outcome(platform::Failure(op + " failed as planned")) : std::forward<F>(run)();
    if (!outcome.ok()) log[at] += " !";
    return outcome;
  }
  platform::Status call(const std::string& op, const std::string& detail = {}) {
    return call(op, detail, [] { return platform::Status(); });
  }

  std::vector<std::string> log;
  int count(const std::string& op) const;  // calls so far, the log cleared or not

  // The same calls on the entries' colours, typed, for tests that ask what was read and written
  // rather than how the log words it. Cleared with the log (clear()).
  struct ColourCall {
    std::int16_t entry;
    std::optional<platform::Colour> written;  // nullopt: a read
    bool operator==(const ColourCall&) const = default;
  };
  std::vector<ColourCall> colourCalls;
  void clear() {
    log.clear();
    colourCalls.clear();
  }

 private:
  bool enter(const std::string& op, const std::string& detail);  // true: fail as planned

  std::map<std::string, std::vector<int>> planned_;
  std::map<std::string, int> calls_;
};

// The form and its controls, logged: "Image1.Top=0", "lblPrompt(2).ForeColor", ...; what the
// handlers are given in place of the form itself.
class LoggedControls final : public platform::Controls {
 public:
  LoggedControls(Recorder& recorder, platform::Controls& controls);
  ~LoggedControls();

  platform::Status setImage1Top(float value) override;
  platform::Status setImage1Left(float value) override;
  platform::Status setImage1Width(float value) override;
  platform::Status setImage1Height(float value) override;
  platform::Result<float> scaleWidth() const override;
  platform::Result<float> scaleHeight() const override;
  platform::Status setMousePointer(platform::MousePointer pointer) override;
  platform::Result<std::int16_t> lblPromptCount() const override;
  platform::Result<platform::Entry*> lblPrompt(std::int16_t index) override;

 private:
  class LoggedEntry;
  Recorder& rec_;
  platform::Controls& controls_;
  std::map<std::int16_t, std::unique_ptr<LoggedEntry>> entries_;
};

// Scriptable system services: "MsgBox", "Shell <text>", "End", "CurDir", ...
class System final : public platform::System {
 public:
  explicit System(Recorder& recorder) : rec_(recorder) {}

  // A fixed property of the platform, as on a real back-end: read without a log entry.
  platform::Conventions conventionsValue{u'\\', platform::BrowserRule::ExePath};
  std::u16string currentDirectory = u"D:\\";
  std::int32_t registryResult = platform::kErrorSuccess;
  std::string registryValue;  // written with its NUL when the result is 0, of any length

  platform::Conventions conventions() const noexcept override { return conventionsValue; }
  platform::Status msgBox(std::u16string_view prompt) override;
  platform::Status shell(const platform::Command& command) override;
  void end() override;  // logs "End" and returns; the handler returns after it
  platform::Result<std::u16string> curDir() override;
  platform::Result<std::u16string> pageUrl(std::u16string_view path) override;
  platform::Result<std::string> toAnsi(std::u16string_view text) override;
  platform::Result<std::u16string> fromAnsi(std::string_view bytes) override;
  std::int32_t regQueryValueA(platform::RootKey root, const char* subKey,
                              std::string& buffer) override;

  std::vector<platform::Command> started;  // what shell() was given, in order
  std::function<void()> whileBoxShown;     // runs inside msgBox, as the user would look

 private:
  Recorder& rec_;
};

// The back-end's window as the run time drives it.
class Surface final : public platform::Surface {
 public:
  void invalidate(const platform::PixelRect& area) override { invalidated.push_back(area); }
  void showCursor(platform::Cursor cursor) override { cursors.push_back(cursor); }
  void focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) override {
    focusMoves.emplace_back(from, to);
  }
  void entryStatesChanged(bool focusable, bool available) override {
    stateChanges.emplace_back(focusable, available);
  }
  void regainFocus() override { ++focusRegained; }
  void watchAssistiveTechnology() override { ++watchesStarted; }

  std::vector<platform::PixelRect> invalidated;
  std::vector<platform::Cursor> cursors;
  std::vector<std::pair<std::optional<std::int16_t>, std::optional<std::int16_t>>> focusMoves;
  std::vector<std::pair<bool, bool>> stateChanges;  // (focusable, available) changed
  int focusRegained = 0;                            // after a message box
  int watchesStarted = 0;                           // of the desktop's word on AT
};

// The whole back-end: show() attaches the surface and logs "Show"; run() logs "Run", plays
// `whileRunning` against the shown form (the user's input) and returns `exitStatus`.
class Backend final : public platform::Backend {
 public:
  explicit Backend(double dpi = 96) : dpi_(dpi) {}

  double dpi() const override { return dpi_; }
  platform::System& system() override { return fakeSystem; }
  void show(platform::Runtime& runtime) override;
  int run() override;

  Recorder recorder;
  System fakeSystem{recorder};
  Surface surface;
  platform::Runtime* shown = nullptr;
  std::function<void(platform::Runtime&)> whileRunning;
  int exitStatus = 0;

 private:
  double dpi_;
};

std::string narrow(std::u16string_view text);  // UTF-8, for logs and messages

}  // namespace fake
