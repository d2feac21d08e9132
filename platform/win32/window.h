// The menu's one Win32 window: a fixed dialog frame whose client area paints the form.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/runtime.h"
#include "platform/win32/accessible.h"
#include "platform/win32/assistive.h"
#include "platform/win32/guards.h"

namespace win32 {

// The picture, decoded once by WIC into top-down 32-bit BGR rows. The rows are allocated without
// throwing, as gdk-pixbuf allocates its own: a picture memory cannot hold is not drawn, and the
// menu runs on without it.
struct Picture {
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t[]> pixels;  // null: no picture
};

// Decodes the JPEG held in the RCDATA resource; empty when it cannot be.
Picture decodePicture(HINSTANCE instance);
// The picture stretched to width x height as the paint stretches it (GDI's HALFTONE), so that
// the paint only copies it; the picture as it was where it cannot be.
Picture stretchedPicture(Picture picture, int width, int height);
// The same on a thread of its own (with its own COM apartment), so that the decoder loads and
// runs while the form loads, and the stretch to the size drawn while the window is made; where
// no thread can be started, take() does it. A Win32 thread, where std::async would link in the
// C++ runtime's futures, threads and their error strings.
class PictureDecoding {
 public:
  explicit PictureDecoding(HINSTANCE instance);
  PictureDecoding(const PictureDecoding&) = delete;
  PictureDecoding& operator=(const PictureDecoding&) = delete;
  ~PictureDecoding();  // waits for the thread

  // The size the picture is drawn at, once the form has loaded: the thread stretches it to
  // that. Once; nothing (0 x 0) leaves it as decoded.
  void drawAt(int width, int height);
  // Waits for the thread: the picture, once.
  Picture take();

 private:
  static DWORD WINAPI run(void* self);

  HINSTANCE instance_;
  int width_ = 0, height_ = 0;  // written before sized_ is set
  HandlePtr sized_;             // set by drawAt, or as this goes
  Picture picture_;             // written by the thread until it ends
  HandlePtr thread_;
};

// Posted as the first frame is painted, and handled once it is on the screen.
inline constexpr UINT kFirstFrameMessage = WM_APP + 2;

class Window final : public platform::Surface {
 public:
  Window(platform::Runtime& runtime, HINSTANCE instance, double dpi, PictureDecoding* picture);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // False where Windows made no window; the runtime is then not attached to it.
  bool created() const { return window_ != nullptr; }
  void show();
  HWND handle() const { return window_.get(); }
  platform::Runtime& runtime() { return runtime_; }

  // Gives the menu the keyboard focus, as when it appears and when a message box closes.
  void takeFocus();

  // platform::Surface
  void invalidate(const platform::PixelRect& area) override;
  void showCursor(platform::Cursor cursor) override;
  void focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) override;
  void entryStatesChanged(bool focusable, bool available) override;
  void regainFocus() override { takeFocus(); }
  void watchAssistiveTechnology() override;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  // What the first frame does not draw: the assistive technology watch, the focus, the icon and
  // the hand.
  void afterFirstFrame();
  void paint();
  void draw(HDC dc, const RECT& area);
  void drawFocus(HDC dc);
  bool keyDown(WPARAM key, bool repeat);
  // With overWindow, the system has found the window under the pointer; else no other window
  // may cover the point.
  bool pointerInClient(bool overWindow = false) const;

  platform::Runtime& runtime_;
  HINSTANCE instance_;
  PictureDecoding* decoding_;  // taken in show(), before the window is shown
  Picture picture_;
  IconPtr icon_, smallIcon_;
  CursorPtr hand_;
  FontPtr font_;
  WindowPtr owner_;   // hidden, so that the menu has no task-bar button
  WindowPtr window_;  // released once Windows has destroyed it
  std::optional<Accessibility> accessibility_;
  std::optional<AssistiveWatch> watch_;  // from show() on
  bool trackingLeave_ = false;
  bool afterFirstFrame_ = false;  // done
};

}  // namespace win32
