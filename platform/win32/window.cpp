#include "platform/win32/window.h"

#include <wincodec.h>
#include <windowsx.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/win32/cursor.h"
#include "platform/win32/font.h"
#include "platform/win32/resource_ids.h"
#include "platform/win32/system.h"

namespace win32 {

namespace {

constexpr wchar_t kFormClass[] = L"EvalMenuForm1";
constexpr wchar_t kOwnerClass[] = L"EvalMenuOwner";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU;  // a dialog frame: moved and closed, no more
// Said of the frame as well, which makes the owned window a dialog for an X window manager under
// Wine: Wine calls it a normal window off the task bar, which openbox does not focus as it maps
// (and Wine asks no window manager for the focus), so the keys would reach nothing at start.
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

std::int16_t buttonsOf(WPARAM keys) {
  return static_cast<std::int16_t>(((keys & MK_LBUTTON) ? platform::kLeftButton : 0) |
                                   ((keys & MK_RBUTTON) ? platform::kRightButton : 0) |
                                   ((keys & MK_MBUTTON) ? platform::kMiddleButton : 0));
}

std::int16_t shiftOf(WPARAM keys) {
  return static_cast<std::int16_t>(((keys & MK_SHIFT) ? platform::kShiftMask : 0) |
                                   ((keys & MK_CONTROL) ? platform::kCtrlMask : 0) |
                                   (GetKeyState(VK_MENU) < 0 ? platform::kAltMask : 0));
}

// Keys as the run time answers them; with Ctrl held they are the desktop's. Alt's come as
// WM_SYSKEYDOWN, which stays the system's.
platform::Key keyOf(WPARAM key) {
  if (GetKeyState(VK_CONTROL) < 0) return platform::Key::Other;
  switch (key) {
    case VK_TAB:
      return GetKeyState(VK_SHIFT) < 0 ? platform::Key::Previous : platform::Key::Next;
    case VK_DOWN:
    case VK_RIGHT:
      return platform::Key::Next;
    case VK_UP:
    case VK_LEFT:
      return platform::Key::Previous;
    case VK_HOME:
      return platform::Key::First;
    case VK_END:
      return platform::Key::Last;
    case VK_RETURN:  // keypad Enter too, as an extended key
    case VK_SPACE:
      return platform::Key::Activate;
    default:
      return platform::Key::Other;
  }
}

COLORREF colorRef(platform::Colour colour) {
  return static_cast<COLORREF>(platform::displayColour(colour));  // both 0x00BBGGRR
}

// Rows of 32-bit pixels; null where memory cannot hold them.
std::unique_ptr<std::uint8_t[]> allocatePixels(int width, int height) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow)
                                             std::uint8_t[std::size_t{4} * width * height]);
}

}  // namespace

// Decoded at no more than the screens' size, which the window never draws it beyond: a large
// picture decoded whole would not fit a 32-bit process. Row by row, so that a scaler asks the
// decoder only for the rows each one needs.
Picture decodePicture(HINSTANCE instance) {
  Picture picture;
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDR_PICTURE), RT_RCDATA);
  if (!found) return picture;
  HGLOBAL loaded = LoadResource(instance, found);  // a resource: nothing to free
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(instance, found);
  if (!bytes || size == 0) return picture;

  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapScaler> scaler;
  ComPtr<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, factory.putVoid())) ||
      FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(frame->GetSize(&width, &height)) ||
      width == 0 || height == 0)
    return picture;
  IWICBitmapSource* source = frame.get();
  const UINT screenWidth = static_cast<UINT>(GetSystemMetrics(SM_CXVIRTUALSCREEN));
  const UINT screenHeight = static_cast<UINT>(GetSystemMetrics(SM_CYVIRTUALSCREEN));
  if (screenWidth > 0 && screenHeight > 0 && (width > screenWidth || height > screenHeight)) {
    width = width < screenWidth ? width : screenWidth;
    height = height < screenHeight ? height : screenHeight;
    if (FAILED(factory->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(frame.get(), width, height, WICBitmapInterpolationModeFant)))
      return picture;
    source = scaler.get();
  }
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return picture;
  const UINT stride = width * 4;
  auto pixels = allocatePixels(static_cast<int>(width), static_cast<int>(height));
  if (!pixels) return picture;  // no picture rather than no menu
  for (UINT y = 0; y < height; ++y) {
    const WICRect row{0, static_cast<INT>(y), static_cast<INT>(width), 1};
    if (FAILED(converter->CopyPixels(&row, stride, stride, pixels.get() + std::size_t{stride} * y)))
      return picture;
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels = std::move(pixels);
  return picture;
}

Picture stretchedPicture(Picture picture, int width, int height) {
  if (!picture.pixels || width <= 0 || height <= 0 ||
      (width == picture.width && height == picture.height))
    return picture;
  BITMAPINFO target{};
  target.bmiHeader.biSize = sizeof target.bmiHeader;
  target.bmiHeader.biWidth = width;
  target.bmiHeader.biHeight = -height;  // top-down rows
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 32;
  target.bmiHeader.biCompression = BI_RGB;
  BITMAPINFO source = target;
  source.bmiHeader.biWidth = picture.width;
  source.bmiHeader.biHeight = -picture.height;
  void* bits = nullptr;
  const BitmapPtr bitmap(CreateDIBSection(nullptr, &target, DIB_RGB_COLORS, &bits, nullptr, 0));
  const MemoryDcPtr dc(CreateCompatibleDC(nullptr));
  if (!bitmap || !bits || !dc) return picture;
  {
    const Selection selected(dc.get(), bitmap.get());
    SetStretchBltMode(dc.get(), HALFTONE);
    SetBrushOrgEx(dc.get(), 0, 0, nullptr);
    // Each axis scaled by itself: nothing cropped, no bars.
    if (StretchDIBits(dc.get(), 0, 0, width, height, 0, 0, picture.width, picture.height,
                      picture.pixels.get(), &source, DIB_RGB_COLORS, SRCCOPY) == 0)
      return picture;
    GdiFlush();
  }
  Picture stretched;
  stretched.pixels = allocatePixels(width, height);
  if (!stretched.pixels) return picture;  // drawn stretched as it is
  std::memcpy(stretched.pixels.get(), bits, std::size_t{4} * width * height);
  stretched.width = width;
  stretched.height = height;
  return stretched;
}

PictureDecoding::PictureDecoding(HINSTANCE instance)
    : instance_(instance), sized_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (sized_) thread_.reset(CreateThread(nullptr, 0, run, this, 0, nullptr));
}

PictureDecoding::~PictureDecoding() {
  if (!thread_) return;
  SetEvent(sized_.get());  // no size is coming
  WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI PictureDecoding::run(void* self) {
  auto* decoding = static_cast<PictureDecoding*>(self);
  {
    const ComApartment apartment(COINIT_MULTITHREADED);
    decoding->picture_ = decodePicture(decoding->instance_);
  }
  WaitForSingleObject(decoding->sized_.get(), INFINITE);
  decoding->picture_ =
      stretchedPicture(std::move(decoding->picture_), decoding->width_, decoding->height_);
  return 0;
}

void PictureDecoding::drawAt(int width, int height) {
  if (thread_ && WaitForSingleObject(sized_.get(), 0) == WAIT_OBJECT_0) return;  // too late
  width_ = width;
  height_ = height;
  if (thread_) SetEvent(sized_.get());
}

Picture PictureDecoding::take() {
  if (!thread_) return stretchedPicture(decodePicture(instance_), width_, height_);
  SetEvent(sized_.get());  // as it is, where no size came
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.reset();
  return std::move(picture_);
}

Window::Window(platform::Runtime& runtime, HINSTANCE instance, double dpi, PictureDecoding* picture)
    : runtime_(runtime), instance_(instance), decoding_(picture) {
  // The form has loaded: the picture is stretched to its rectangle while the window is made.
  if (const auto rect = runtime.canvas().imageRect(); rect && decoding_)
    decoding_->drawAt(rect->width, rect->height);
  const auto& design = runtime.design();
  font_ = captionFont(design.labelFont, dpi);

  WNDCLASSEXW owner{};
  owner.cbSize = sizeof owner;
  owner.lpfnWndProc = DefWindowProcW;
  owner.hInstance = instance;
  owner.lpszClassName = kOwnerClass;
  RegisterClassExW(&owner);

  WNDCLASSEXW formClass{};
  formClass.cbSize = sizeof formClass;
  formClass.style = CS_DBLCLKS;
  formClass.lpfnWndProc = procedure;
  formClass.hInstance = instance;
  formClass.lpszClassName = kFormClass;
  if (!RegisterClassExW(&formClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;

  owner_.reset(CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr));

  RECT frame{0, 0, runtime.canvas().clientWidthPixels(), runtime.canvas().clientHeightPixels()};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  const std::u16string caption(design.caption);
  HWND created = CreateWindowExW(kExStyle, kFormClass, wide(caption), kStyle, CW_USEDEFAULT, 0,
                                 frame.right - frame.left, frame.bottom - frame.top, owner_.get(),
                                 nullptr, instance, this);
  if (!created) return;
  window_.reset(created);
  accessibility_.emplace(runtime_, created);
  runtime_.attach(this);
}

Window::~Window() {
  runtime_.attach(nullptr);
  window_.reset();
  accessibility_.reset();
  owner_.reset();
}

void Window::show() {
  if (decoding_) picture_ = decoding_->take();
  decoding_ = nullptr;
  ShowWindow(window_.get(), SW_SHOWNORMAL);
  UpdateWindow(window_.get());  // the first frame, painted before it returns
  // The frame reaches the screen as the loop next looks for a message (Wine copies the window's
  // pixels to the X server then): what it does not draw comes after it, before any input.
  if (!PostMessageW(window_.get(), kFirstFrameMessage, 0, 0)) afterFirstFrame();
}

void Window::afterFirstFrame() {
  if (std::exchange(afterFirstFrame_, true)) return;  // once, whoever posts the message again
  runtime_.firstFrameShown();
  takeFocus();
  // The caption's icon and the entries' hand.
  icon_.reset(
      static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
  smallIcon_.reset(static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0)));
  HWND window = window_.get();
  SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon_.get()));
  SetClassLongPtrW(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(smallIcon_.get()));
  // With a dialog frame, Windows draws a class's icon in the caption only once it is set.
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
  hand_ = loadHand(instance_);
  showCursor(runtime_.canvas().cursor());  // a pointer over an entry already
}

void Window::watchAssistiveTechnology() {
  watch_.emplace([this](bool inUse) { runtime_.keyboard().setAccess(inUse); });
}

void Window::takeFocus() {
  HWND window = window_.get();
  if (!window || !IsWindowVisible(window)) return;
  if (GetForegroundWindow() != window) SetForegroundWindow(window);
  if (GetFocus() != window) SetFocus(window);
}

// The focus on an entry, or back on the client area itself while the window keeps the keyboard;
// where the window lost it, the system has told of the new focus already.
void Window::focusChanged(std::optional<std::int16_t>, std::optional<std::int16_t> to) {
  if (!accessibility_) return;
  if (to || runtime_.keyboard().windowFocused()) accessibility_->notifyFocus(to);
}

void Window::entryStatesChanged(bool, bool) {
  if (accessibility_) accessibility_->notifyStates();
}

void Window::invalidate(const platform::PixelRect& area) {
  if (!window_) return;
  const RECT rect{area.x, area.y, area.x + area.width, area.y + area.height};
  InvalidateRect(window_.get(), &rect, FALSE);
}

bool Window::pointerInClient(bool overWindow) const {
  POINT point;
  if (!window_ || !GetCursorPos(&point)) return false;
  if (!overWindow && WindowFromPoint(point) != window_.get()) return false;
  ScreenToClient(window_.get(), &point);
  RECT client;
  GetClientRect(window_.get(), &client);
  return PtInRect(&client, point) != FALSE;
}

void Window::showCursor(platform::Cursor cursor) {
  // WM_SETCURSOR shows it from the next move on; this shows it now.
  if (pointerInClient()) SetCursor(cursorFor(cursor, hand_.get()));
}

void Window::draw(HDC dc, const RECT& area) {
  const auto& design = runtime_.design();
  const BrushPtr background(CreateSolidBrush(colorRef(design.backColour)));
  FillRect(dc, &area, background.get());

  if (auto rect = runtime_.canvas().imageRect(); rect && picture_.pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture_.width;
    info.bmiHeader.biHeight = -picture_.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Stretched ahead to the rectangle it fills (stretchedPicture), it is only copied.
    const bool copied = picture_.width == rect->width && picture_.height == rect->height;
    SetStretchBltMode(dc, copied ? COLORONCOLOR : HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    // Each axis scaled by itself: nothing cropped, no bars.
    StretchDIBits(dc, rect->x, rect->y, rect->width, rect->height, 0, 0, picture_.width,
                  picture_.height, picture_.pixels.get(), &info, DIB_RGB_COLORS, SRCCOPY);
  }

  const Selection font(dc, font_.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  for (const auto& caption : runtime_.canvas().captions()) {
    const auto& r = caption.rect;
    const RECT box{r.x, r.y, r.x + r.width, r.y + r.height};
    RECT visible;
    if (!IntersectRect(&visible, &box, &area)) continue;
    SetTextColor(dc, colorRef(caption.colour));
    const std::u16string text(caption.text);
    ExtTextOutW(dc, r.x, r.y, ETO_CLIPPED, &box, wide(text), static_cast<UINT>(text.size()),
                nullptr);
  }
  drawFocus(dc);
}

// The system's focus rectangle around the focused entry, once the keyboard has been used and
// while the window's keyboard cues show.
void Window::drawFocus(HDC dc) {
  if (!runtime_.keyboard().focusCueShown()) return;
  if (SendMessageW(window_.get(), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) return;
  if (const auto r = runtime_.canvas().entryRect(runtime_.keyboard().focusedEntry())) {
    const RECT rect{r->x, r->y, r->x + r->width, r->y + r->height};
    // The dotted pattern takes the text and background colours: so every other pixel inverts.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &rect);
  }
}

bool Window::keyDown(WPARAM key, bool repeat) {
  if (!runtime_.keyboard().keyPressed(keyOf(key), repeat)) return false;
  // The keyboard is in use: the window's focus cue shows from now on.
  if (window_)
    SendMessageW(window_.get(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  return true;
}

void Window::paint() {
  const PaintDc target(window_.get());
  const RECT& area = target.area();
  if (area.right <= area.left || area.bottom <= area.top) return;
  // Drawn off screen first, so that no caption flickers over the picture.
  RECT client;
  GetClientRect(window_.get(), &client);
  const MemoryDcPtr memory(CreateCompatibleDC(target.get()));
  const BitmapPtr bitmap(CreateCompatibleBitmap(target.get(), client.right, client.bottom));
  if (!memory || !bitmap) {
    draw(target.get(), area);
    return;
  }
  const Selection selected(memory.get(), bitmap.get());
  draw(memory.get(), area);
  BitBlt(target.get(), area.left, area.top, area.right - area.left, area.bottom - area.top,
         memory.get(), area.left, area.top, SRCCOPY);
}

LRESULT CALLBACK Window::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self) (void)self->window_.release();  // Windows has destroyed it
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_.get();
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole area
    case WM_SETCURSOR:
      switch (static_cast<short>(LOWORD(lParam))) {
        case HTCLIENT:
          SetCursor(cursorFor(runtime_.canvas().cursor(), hand_.get()));
          return TRUE;
        case HTERROR:
          // A message box holds the window, so every hit is an error hit; the form's pointer
          // still shows over the client area (a failed start's hourglass, until the box goes).
          if (!pointerInClient(true)) break;
          DefWindowProcW(window, message, wParam, lParam);  // its beep for a click
          SetCursor(cursorFor(runtime_.canvas().cursor(), hand_.get()));
          return TRUE;
        default:
          break;
      }
      break;
    case WM_MOUSEMOVE:
      if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
      }
      runtime_.canvas().pointerMoved(x, y, buttonsOf(wParam), shiftOf(wParam));
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      runtime_.canvas().pointerLeft();
      return 0;
    case WM_LBUTTONDOWN:
      SetCapture(window);
      runtime_.canvas().buttonPressed(x, y, platform::kLeftButton, false);
      return 0;
    case WM_LBUTTONDBLCLK:  // the second press of a double click: no click
      SetCapture(window);
      runtime_.canvas().buttonPressed(x, y, platform::kLeftButton, true);
      return 0;
    case WM_LBUTTONUP:
      // Given back first: the click may show a modal box or start a program.
      if (GetCapture() == window) ReleaseCapture();
      runtime_.canvas().buttonReleased(x, y, platform::kLeftButton);
      return 0;
    case WM_KEYDOWN:
      // Bit 30: the key was down already, and this is its auto-repeat.
      if (keyDown(wParam, (lParam & (LPARAM{1} << 30)) != 0)) return 0;
      break;
    case WM_UPDATEUISTATE: {
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      if (const auto r = runtime_.canvas().entryRect(runtime_.keyboard().focusedEntry()))
        invalidate(*r);
      return result;
    }
    case WM_SETFOCUS:
      // The system tells of the client area; the form tells of the entry within it.
      runtime_.keyboard().setWindowFocused(true);
      break;
    case WM_KILLFOCUS:
      runtime_.keyboard().setWindowFocused(false);
      break;
    case WM_SETTINGCHANGE:
      if (watch_) watch_->settingChanged(wParam);
      break;
    case WM_GETOBJECT:
      if (auto answer = accessibility_ ? accessibility_->answer(wParam, lParam) : std::nullopt)
        return *answer;
      break;
    case kFirstFrameMessage:
      afterFirstFrame();
      return 0;
    case kActivateMessage:
      // The form runs only an action it has pending, and none while a message box holds it.
      if (wParam <= static_cast<WPARAM>(INT16_MAX))
        runtime_.accessibility().runAction(static_cast<std::int16_t>(wParam));
      return 0;
    case WM_DESTROY:
      if (accessibility_) accessibility_->disconnect();  // a client may hold it longer
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win32
