// The Windows back-end: a Win32 window painted with GDI, the Win32 services for the rest.
#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/backend.h"
#include "platform/win32/guards.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"

namespace win32 {

namespace {

class Backend final : public platform::Backend {
 public:
  explicit Backend(const platform::FormDesign& design)
      : instance_(GetModuleHandleW(nullptr)), system_(design), picture_(instance_) {
    const WindowDc screen(nullptr);
    const int pixelsPerInch = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    dpi_ = pixelsPerInch > 0 ? pixelsPerInch : 96.0;
  }

  double dpi() const override { return dpi_; }
  platform::System& system() override { return system_; }

  void show(platform::Runtime& runtime) override {
    window_.emplace(runtime, instance_, dpi_, &picture_);
    if (!window_->created()) {
      // A menu without its window can do nothing: run() ends at once, with a failure's status.
      window_.reset();
      PostQuitMessage(1);
      return;
    }
    system_.setOwner(&*window_);
    window_->show();
  }

  int run() override {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    system_.setOwner(nullptr);
    window_.reset();
    return static_cast<int>(message.wParam);
  }

 private:
  HINSTANCE instance_;
  // The threads first, so that the browser's command and the picture come in while COM and the
  // screen are opened and the form loads.
  System system_;            // reads the browser's command ahead
  PictureDecoding picture_;  // decoded from the start on, until the window takes it
  ComApartment com_;         // for the shell's elevation prompt
  double dpi_ = 96.0;
  std::optional<Window> window_;
};

}  // namespace

}  // namespace win32

std::unique_ptr<platform::Backend> platform::createBackend(const FormDesign& design) {
  return std::make_unique<win32::Backend>(design);
}
