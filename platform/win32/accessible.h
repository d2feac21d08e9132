// The menu's client area to assistive technology: an IAccessible answered on WM_GETOBJECT, whose
// children 1..n are the form's entries in their tab sequence. oleacc is bound at the
// first request, so that a menu nobody inspects never loads it.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>

#include <optional>

#include "platform/runtime.h"
#include "platform/win32/guards.h"

namespace win32 {

// Posted to the window to run an entry's click outside the client's call; wParam is the
// entry's index.
inline constexpr UINT kActivateMessage = WM_APP + 1;

class AccessibleClient;

// The window's accessible object, made at the first request and cut off from the form when the
// window goes: a client may hold it longer.
class Accessibility {
 public:
  Accessibility(platform::Runtime& runtime, HWND window);
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;
  ~Accessibility();

  // The answer to WM_GETOBJECT; nullopt when it is not ours or cannot be given.
  std::optional<LRESULT> answer(WPARAM flags, LPARAM objectId);
  void disconnect();

  // Tells assistive technology that the keyboard focus is on an entry (nullopt: on the client
  // area itself), or that the entries' states changed, as when they become focusable.
  void notifyFocus(std::optional<std::int16_t> entry) const;
  void notifyStates() const;

 private:
  platform::Runtime& runtime_;
  HWND window_;
  ComPtr<AccessibleClient> object_;
};

}  // namespace win32
