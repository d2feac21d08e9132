// Whether assistive technology is in use on this desktop: the screen-reader flag
// (SPI_GETSCREENREADER, which a screen reader sets as it starts) or the keyboard preference
// (SPI_GETKEYBOARDPREF, the user's wish to work from the keyboard), read once and then followed
// through WM_SETTINGCHANGE.
#pragma once

#include <windows.h>

#include <functional>

namespace win32 {

class AssistiveWatch {
 public:
  // `changed` is called with the current answer: once here, then on every change.
  explicit AssistiveWatch(std::function<void(bool inUse)> changed);
  AssistiveWatch(const AssistiveWatch&) = delete;
  AssistiveWatch& operator=(const AssistiveWatch&) = delete;

  // A top-level window's WM_SETTINGCHANGE, with its wParam.
  void settingChanged(WPARAM setting);

 private:
  void update();

  std::function<void(bool)> changed_;
  bool inUse_ = false;
};

}  // namespace win32
