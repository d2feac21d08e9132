// RAII owners for the Win32, GDI and COM handles the back-end keeps.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace win32 {

struct HandleDeleter {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
struct GdiObjectDeleter {  // HBITMAP, HFONT, HBRUSH
  void operator()(void* h) const { DeleteObject(static_cast<HGDIOBJ>(h)); }
};
struct MemoryDcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct IconDeleter {
  void operator()(HICON h) const { DestroyIcon(h); }
};
struct CursorDeleter {
  void operator()(HCURSOR h) const { DestroyCursor(h); }
};
struct WindowDeleter {  // a window we created and that still exists
  void operator()(HWND h) const { DestroyWindow(h); }
};
struct ModuleDeleter {
  void operator()(HMODULE h) const { FreeLibrary(h); }
};
struct CoTaskMemDeleter {  // memory the shell or COM hands over
  void operator()(void* p) const { CoTaskMemFree(p); }
};

using HandlePtr = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleDeleter>;
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;
using FontPtr = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using BrushPtr = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;
using MemoryDcPtr = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using CursorPtr = std::unique_ptr<std::remove_pointer_t<HCURSOR>, CursorDeleter>;
using WindowPtr = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;
using ModulePtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;
using CoTaskStringPtr = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

// A window's DC from GetDC, given back with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint and EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc() { EndPaint(window_, &paint_); }
  HDC get() const { return dc_; }
  const RECT& area() const { return paint_.rcPaint; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// An object selected into a DC, and the one it replaced put back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A COM interface pointer, released once.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void attach(T* p) {  // takes over a reference
    reset();
    p_ = p;
  }
  T* release() {  // hands the reference over
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// CoInitializeEx for the thread's life, undone only when it succeeded.
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED)
      : result_(CoInitializeEx(nullptr, model | COINIT_DISABLE_OLE1DDE)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

}  // namespace win32
