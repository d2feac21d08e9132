#include "platform/fake/fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/failure.h"
#include "platform/utf.h"

namespace fake {

namespace {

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

void Recorder::enter(const std::string& op, const std::string& detail) {
  const int nth = ++calls_[op];
  log.push_back(op + detail);
  const auto& plan = planned_[op];
  if (std::find(plan.begin(), plan.end(), nth) != plan.end())
    throw platform::Failure(op + " failed as planned");
}

int Recorder::count(const std::string& op) const {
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

  platform::Colour foreColor() const override {
    rec_.colourCalls.push_back({index_, std::nullopt});
    return rec_.call(name_ + ".ForeColor", "",
                     [&] { return controls_.lblPrompt(index_).foreColor(); });
  }
  void setForeColor(platform::Colour colour) override {
    rec_.colourCalls.push_back({index_, colour});
    rec_.call(name_ + ".ForeColor=", hex(colour),
              [&] { controls_.lblPrompt(index_).setForeColor(colour); });
  }
  void setMousePointer(platform::MousePointer pointer) override {
    rec_.call(name_ + ".MousePointer=", std::to_string(pointer),
              [&] { controls_.lblPrompt(index_).setMousePointer(pointer); });
  }

 private:
  Recorder& rec_;
  platform::Controls& controls_;
  std::string name_;
  std::int16_t index_;
};

LoggedControls::LoggedControls(Recorder& recorder, platform::Controls& controls)
    : rec_(recorder), controls_(controls) {}
LoggedControls::~LoggedControls() = default;

void LoggedControls::setImage1Top(float v) {
  rec_.call("Image1.Top=", number(v), [&] { controls_.setImage1Top(v); });
}
void LoggedControls::setImage1Left(float v) {
  rec_.call("Image1.Left=", number(v), [&] { controls_.setImage1Left(v); });
}
void LoggedControls::setImage1Width(float v) {
  rec_.call("Image1.Width=", number(v), [&] { controls_.setImage1Width(v); });
}
void LoggedControls::setImage1Height(float v) {
  rec_.call("Image1.Height=", number(v), [&] { controls_.setImage1Height(v); });
}
float LoggedControls::scaleWidth() const {
  return rec_.call("Form1.ScaleWidth", "", [&] { return controls_.scaleWidth(); });
}
float LoggedControls::scaleHeight() const {
  return rec_.call("Form1.ScaleHeight", "", [&] { return controls_.scaleHeight(); });
}
void LoggedControls::setMousePointer(platform::MousePointer p) {
  rec_.call("Form1.MousePointer=", std::to_string(p), [&] { controls_.setMousePointer(p); });
}
std::int16_t LoggedControls::lblPromptCount() const {
  return rec_.call("lblPrompt.Count", "", [&] { return controls_.lblPromptCount(); });
}

platform::Entry& LoggedControls::lblPrompt(std::int16_t index) {
  // Fails as the real array does.
  rec_.call("lblPrompt()", "(" + std::to_string(index) + ")", [&] { controls_.lblPrompt(index); });
  auto& entry = entries_[index];
  if (!entry) entry = std::make_unique<LoggedEntry>(rec_, controls_, index);
  return *entry;
}

void System::msgBox(std::u16string_view prompt) {
  rec_.call("MsgBox", " " + narrow(prompt));
  if (whileBoxShown) whileBoxShown();
}

void System::shell(const platform::Command& command) {
  rec_.call("Shell", " " + narrow(command.text()), [&] {
    if (command.kind() == platform::Command::Kind::None)
      throw platform::Failure("nothing to start");
    started.push_back(command);
  });
}

void System::end() {
  rec_.call("End");
  throw Ended{};
}

std::u16string System::curDir() {
  rec_.call("CurDir");
  return currentDirectory;
}

std::u16string System::pageUrl(std::u16string_view path) {
  rec_.call("PageUrl", " " + narrow(path));
  return u"file://" + std::u16string(path);
}

std::string System::toAnsi(std::u16string_view text) {
  rec_.call("ToAnsi");
  return platform::utf::toUtf8(text);
}

std::u16string System::fromAnsi(std::string_view bytes) {
  rec_.call("FromAnsi");
  return platform::utf::fromUtf8(bytes);
}

std::int32_t System::regQueryValueA(platform::RootKey root, const char* subKey,
                                    std::string& buffer) {
  char detail[64];
  std::snprintf(detail, sizeof detail, " %08X ", static_cast<unsigned>(root));
  rec_.call("RegQueryValueA", detail + std::string(subKey) + " " + std::to_string(buffer.size()));
  if (registryResult != platform::kErrorSuccess) return registryResult;
  if (registryValue.size() + 1 > buffer.size()) buffer.resize(registryValue.size() + 1);
  buffer.replace(0, registryValue.size() + 1, registryValue.c_str(), registryValue.size() + 1);
  return platform::kErrorSuccess;
}

void Backend::show(platform::Runtime& runtime) {
  recorder.call("Show");
  runtime.attach(&surface);
  shown = &runtime;
  runtime.firstFrameShown();  // the recording surface's frame is up at once
}

int Backend::run() {
  recorder.call("Run");
  if (whileRunning && shown) whileRunning(*shown);
  return exitStatus;
}

}  // namespace fake
