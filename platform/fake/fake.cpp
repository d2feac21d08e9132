/*
 * Stands in for the real platform so that a test can read back what handlers did and make chosen
 * calls fail. Most operations go through Recorder::call, which counts and logs the operation, then
 * returns the planned failure or runs the lambda that does the work. The control wrappers forward
 * to the real controls inside that lambda, while System answers from fields the test sets. All of
 * them share the one Recorder they are given, so the log keeps a single order across controls,
 * system services and the back-end.
 */
#include "platform/fake/fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/failure.h"
#include "platform/utf.h"

namespace fake {

namespace {

// Pads to six upper-case digits, so a value of 255 is logged as "0000FF".
std::string hex(platform::Colour colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", colour);
  return text;
}

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

std::string narrow(std::u16string_view text) {
  return platform::utf::toUtf8(text);
}

// Counts and plans go by `op` alone; `detail` only reaches the log. Counting starts at 1, and
// fail() stores absolute numbers: after two calls, fail(op) plans call 3. The line is pushed
// before the operation runs, because call() takes the last log index straight afterwards to know
// where " !" belongs, even if the operation logs more lines.
bool Recorder::enter(const std::string& op, const std::string& detail) {
  const int nth = ++calls_[op];
  log.push_back(op + detail);
  const auto& plan = planned_[op];
  return std::find(plan.begin(), plan.end(), nth) != plan.end();
}

int Recorder::count(const std::string& op) const {
  // Looks up with find, since operator[] would insert a zero and cannot be used in a const method.
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

class LoggedControls::LoggedEntry final : public platform::Entry {
 public:
  LoggedEntry(Recorder& recorder, platform::Controls& controls, std::int16_t index)
      : rec_(recorder),
        controls_(controls),
        name_("lblPrompt(" + std::to_string(index) + ")"),
        index_(index) {}

  platform::Result<platform::Colour> foreColor() const override {
    // Noted before the call is made, so a read that fails, planned or not, is still in
    // colourCalls.
    rec_.colourCalls.push_back({index_, std::nullopt});
    return rec_.call(name_ + ".ForeColor", "", [&] {
      return entry().andThen([](platform::Entry* e) { return e->foreColor(); });
    });
  }
  platform::Status setForeColor(platform::Colour colour) override {
    rec_.colourCalls.push_back({index_, colour});
    return rec_.call(name_ + ".ForeColor=", hex(colour), [&] {
      return entry().andThen([&](platform::Entry* e) { return e->setForeColor(colour); });
    });
  }
  platform::Status setMousePointer(platform::MousePointer pointer) override {
    return rec_.call(name_ + ".MousePointer=", std::to_string(pointer), [&] {
      return entry().andThen([&](platform::Entry* e) { return e->setMousePointer(pointer); });
    });
  }

 private:
  // Fetches the entry from the wrapped controls on each use, without a log line of its own. If the
  // lookup fails, andThen passes that failure on as the outcome of the logged operation.
  platform::Result<platform::Entry*> entry() const { return controls_.lblPrompt(index_); }

  Recorder& rec_;
  platform::Controls& controls_;
  std::string name_;
  std::int16_t index_;
};

LoggedControls::LoggedControls(Recorder& recorder, platform::Controls& controls)
    : rec_(recorder), controls_(controls) {}
// Defined here because destroying the map's unique_ptrs needs LoggedEntry complete, and the header
// only declares it.
LoggedControls::~LoggedControls() = default;

platform::Status LoggedControls::setImage1Top(float v) {
  return rec_.call("Image1.Top=", number(v), [&] { return controls_.setImage1Top(v); });
}
platform::Status LoggedControls::setImage1Left(float v) {
  return rec_.call("Image1.Left=", number(v), [&] { return controls_.setImage1Left(v); });
}
platform::Status LoggedControls::setImage1Width(float v) {
  return rec_.call("Image1.Width=", number(v), [&] { return controls_.setImage1Width(v); });
}
platform::Status LoggedControls::setImage1Height(float v) {
  return rec_.call("Image1.Height=", number(v), [&] { return controls_.setImage1Height(v); });
}
platform::Result<float> LoggedControls::scaleWidth() const {
  return rec_.call("Form1.ScaleWidth", "", [&] { return controls_.scaleWidth(); });
}
platform::Result<float> LoggedControls::scaleHeight() const {
  return rec_.call("Form1.ScaleHeight", "", [&] { return controls_.scaleHeight(); });
}
platform::Status LoggedControls::setMousePointer(platform::MousePointer p) {
  return rec_.call("Form1.MousePointer=", std::to_string(p),
                   [&] { return controls_.setMousePointer(p); });
}
platform::Result<std::int16_t> LoggedControls::lblPromptCount() const {
  return rec_.call("lblPrompt.Count", "", [&] { return controls_.lblPromptCount(); });
}

// The index is passed as detail, so index 2 logs "lblPrompt()(2)" and a planned failure counts
// lookups across all indices together.
platform::Result<platform::Entry*> LoggedControls::lblPrompt(std::int16_t index) {
  // Fails as the real array does.
  return rec_.call("lblPrompt()", "(" + std::to_string(index) + ")", [&] {
    return controls_.lblPrompt(index).andThen([&](platform::Entry*) {
      // The wrapper is made on the first successful lookup and kept, so later lookups of an index
      // return the same pointer. The map owns it: callers must not delete it or use it after this
      // object has gone.
      auto& entry = entries_[index];
      if (!entry) entry = std::make_unique<LoggedEntry>(rec_, controls_, index);
      return platform::Result<platform::Entry*>(entry.get());
    });
  });
}

platform::Status System::msgBox(std::u16string_view prompt) {
  platform::Status shown = rec_.call("MsgBox", " " + narrow(prompt));
  // Runs after the call is logged, so whatever the callback logs follows the "MsgBox" line; a
  // failed box never runs it.
  if (shown && whileBoxShown) whileBoxShown();
  return shown;
}

platform::Status System::shell(const platform::Command& command) {
  return rec_.call("Shell", " " + narrow(command.text()), [&]() -> platform::Status {
    // An empty command fails inside the logged call, so its line gets " !" and `started` holds
    // only commands that succeeded.
    if (command.kind() == platform::Command::Kind::None)
      return platform::Failure("nothing to start");
    started.push_back(command);
    return {};
  });
}

void System::end() {
  (void)rec_.call("End");  // the real ends cannot fail
}

platform::Result<std::u16string> System::curDir() {
  return rec_.call("CurDir", "",
                   [&] { return platform::Result<std::u16string>(currentDirectory); });
}

platform::Result<std::u16string> System::pageUrl(std::u16string_view path) {
  return rec_.call("PageUrl", " " + narrow(path), [&] {
    return platform::Result<std::u16string>(u"file://" + std::u16string(path));
  });
}

platform::Result<std::string> System::toAnsi(std::u16string_view text) {
  // UTF-8 takes the place of the ANSI code page, so a non-ASCII character becomes several bytes.
  return rec_.call("ToAnsi", "",
                   [&] { return platform::Result<std::string>(platform::utf::toUtf8(text)); });
}

platform::Result<std::u16string> System::fromAnsi(std::string_view bytes) {
  return rec_.call("FromAnsi", "", [&] {
    return platform::Result<std::u16string>(platform::utf::fromUtf8(bytes));
  });
}

std::int32_t System::regQueryValueA(platform::RootKey root, const char* subKey,
                                    std::string& buffer) {
  char detail[64];
  std::snprintf(detail, sizeof detail, " %08X ", static_cast<unsigned>(root));
  // A read that cannot be carried out leaves the buffer and reports success, as the back-ends'
  // do: the step's result stays as the handler set it.
  if (!rec_.call("RegQueryValueA",
                 detail + std::string(subKey) + " " + std::to_string(buffer.size())))
    return platform::kErrorSuccess;
  // A scripted error leaves the buffer alone and its log line unmarked, since the call itself
  // succeeded.
  if (registryResult != platform::kErrorSuccess) return registryResult;
  // Grows the buffer only when the value and its NUL do not fit: "abc" needs 4 bytes, so a buffer
  // of 3 becomes 4, while one of 10 keeps its size and its last 6 bytes.
  if (registryValue.size() + 1 > buffer.size()) buffer.resize(registryValue.size() + 1);
  buffer.replace(0, registryValue.size() + 1, registryValue.c_str(), registryValue.size() + 1);
  return platform::kErrorSuccess;
}

// The outcome is dropped, so a planned failure of "Show" only marks the log and the form is still
// attached.
void Backend::show(platform::Runtime& runtime) {
  (void)recorder.call("Show");
  runtime.attach(&surface);
  shown = &runtime;
  runtime.firstFrameShown();  // the recording surface's frame is up at once
}

int Backend::run() {
  (void)recorder.call("Run");
  // Does nothing if show() has not run. The exit status is read afterwards, so the script can
  // still set it.
  if (whileRunning && shown) whileRunning(*shown);
  return exitStatus;
}

}  // namespace fake
