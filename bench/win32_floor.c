/* The Win32 reference under Wine: a bare window with the menu's client area, the picture
 * stretched over its rectangle and the captions in Liberation Sans 24 px at the entries' corners.
 *   win32_floor PICTURE.bmp */
#include <windows.h>

#include "design.h"

/* Loads the picture and the font into file-wide handles, then opens a window whose procedure
   paints from them. Both are loaded before the window exists, so the first WM_PAINT finds them
   set. Closing the window leads through the default handling to WM_DESTROY, whose quit message
   ends the loop in wWinMain. */
enum { W = DESIGN_CLIENT_W, H = DESIGN_CLIENT_H, PW = DESIGN_PICTURE_W, PH = DESIGN_PICTURE_H };
static HBITMAP picture;
static HFONT font;

static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, picture);
    BitBlt(dc, DESIGN_PICTURE_X, DESIGN_PICTURE_Y, PW, PH, mem, 0, 0, SRCCOPY);
    /* The bitmap is taken out of the memory context before that is deleted, leaving it free to be
       selected at the next paint. */
    SelectObject(mem, old);
    DeleteDC(mem);
    static const wchar_t *captions[] = {DESIGN_CAPTIONS_W};
    static const struct { int x, y, w, h; } entries[] = {DESIGN_ENTRIES};
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    /* TextOutW by default takes the top left corner of the text, so the entry's y needs no ascent
       added. */
    for (int i = 0; i < DESIGN_ENTRY_COUNT; ++i)
      TextOutW(dc, entries[i].x, entries[i].y, captions[i], lstrlenW(captions[i]));
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, PWSTR cmd, int show) {
  (void)prev;
  /* Scales to PW by PH while loading, so painting is a plain copy. */
  picture = (HBITMAP)LoadImageW(NULL, cmd, IMAGE_BITMAP, PW, PH, LR_LOADFROMFILE);
  /* A negative height sets the character height, without internal leading, to 24; a positive one
     would set the whole cell's. */
  font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                     ANTIALIASED_QUALITY, 0, L"Liberation Sans");
  WNDCLASSW wc = {.lpfnWndProc = proc, .hInstance = inst, .lpszClassName = L"benchfloor",
                  .hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW)};
  RegisterClassW(&wc);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  /* Starts as the client area and grows by the frame, so left and top turn negative: borders of 3
     and a caption of 20 would give a window W + 6 wide and H + 26 high. */
  RECT r = {0, 0, W, H};
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowW(L"benchfloor", L"bench-win32-floor", style, CW_USEDEFAULT,
                            CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, NULL, NULL, inst,
                            NULL);
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
