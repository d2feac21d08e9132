// What the Wine tests cannot see from X, and what they change that X cannot; the queries write
// one JSON object to OUT.
//   window_probe window TITLE OUT     the top-level window with that title: class, styles,
//                                     client size and screen origin, owner, whether it is the
//                                     foreground window and has its thread's keyboard focus, and
//                                     its child controls' classes and texts
//   window_probe setting NAME 0|1 OUT  sets screenreader or keyboardpref as a screen reader
//                                     does (stored, and every window told), and reads it back
//   window_probe post TITLE MESSAGE WPARAM [LPARAM]  posts a message (decimal numbers) to that
//                                     window, as a key would come to it
//   window_probe show CURSOR X Y      a 64 x 64 window at X,Y titled "window_probe CURSOR"
//                                     whose pointer is the system's arrow or hourglass, until
//                                     it is ended
//   window_probe font FAMILIES DPI OUT  the face and em height the menu's caption font code
//                                     chooses for a family list at a resolution
//   window_probe expand TEXT OUT      TEXT with its %VARIABLES% expanded, as a 32-bit program
//                                     of this prefix sees them
// Aware of the resolution, so that Windows scales none of the menu's coordinates for it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/design_types.h"
#include "platform/win32/font.h"
#include "platform/win32/guards.h"
#include "tests/text_out.h"

namespace {

using text_out::utf8;

std::string quoted(const std::wstring& text) {
  return text_out::quoted(utf8(text));
}

using win32::FontPtr;
using win32::MemoryDcPtr;

std::string number(long long n) {
  return std::to_string(n);
}

std::wstring windowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

BOOL CALLBACK addChild(HWND child, LPARAM children) {
  reinterpret_cast<std::vector<HWND>*>(children)->push_back(child);
  return TRUE;
}

std::string describeWindow(const wchar_t* title) {
  HWND window = FindWindowW(nullptr, title);
  if (!window) return "{\"found\": false}";
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HWND owner = GetWindow(window, GW_OWNER);
  std::vector<HWND> children;
  EnumChildWindows(window, addChild, reinterpret_cast<LPARAM>(&children));
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  const bool focused = GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread) &&
                       thread.hwndFocus == window;
  std::string out = "{\"found\": true, \"class\": " + quoted(className(window)) +
                    ", \"style\": " + number(GetWindowLongW(window, GWL_STYLE) & 0xFFFFFFFFLL) +
                    ", \"exstyle\": " + number(GetWindowLongW(window, GWL_EXSTYLE) & 0xFFFFFFFFLL) +
                    ", \"enabled\": " + (IsWindowEnabled(window) ? "true" : "false") +
                    ", \"foreground\": " + (GetForegroundWindow() == window ? "true" : "false") +
                    ", \"focus\": " + (focused ? "true" : "false") + ", \"client\": [" +
                    number(client.right) + ", " + number(client.bottom) + "], \"origin\": [" +
                    number(origin.x) + ", " + number(origin.y) + "]";
  out += ", \"owner\": ";
  out += owner ? "{\"title\": " + quoted(windowText(owner)) +
                     ", \"visible\": " + (IsWindowVisible(owner) ? "true" : "false") + "}"
               : std::string("null");
  out += ", \"children\": [";
  for (std::size_t i = 0; i < children.size(); ++i)
    out += std::string(i ? ", " : "") + "[" + quoted(className(children[i])) + ", " +
           quoted(windowText(children[i])) + "]";
  return out + "]}";
}

LRESULT CALLBACK showProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

// A small window whose pointer is a system cursor, for as long as it runs: what Wine shows for
// that cursor, to compare the menu's with.
int showCursor(const std::wstring& name, int x, int y) {
  const wchar_t* id = name == L"hourglass" ? IDC_WAIT : name == L"arrow" ? IDC_ARROW : nullptr;
  if (!id) return 2;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = showProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, id);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = L"WindowProbeCursor";
  if (!RegisterClassExW(&windowClass)) return 1;
  const std::wstring title = L"window_probe " + name;
  if (!CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, title.c_str(),
                       WS_POPUP | WS_VISIBLE, x, y, 64, 64, nullptr, nullptr, windowClass.hInstance,
                       nullptr))
    return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

std::string changeSetting(const std::wstring& name, bool on) {
  const UINT set = name == L"screenreader"   ? SPI_SETSCREENREADER
                   : name == L"keyboardpref" ? SPI_SETKEYBOARDPREF
                                             : 0;
  const UINT get = set == SPI_SETSCREENREADER ? SPI_GETSCREENREADER : SPI_GETKEYBOARDPREF;
  if (!set) return "{\"set\": false}";
  const bool done =
      SystemParametersInfoW(set, on, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) != FALSE;
  BOOL now = FALSE;
  SystemParametersInfoW(get, 0, &now, 0);
  return std::string("{\"set\": ") + (done ? "true" : "false") +
         ", \"reads\": " + (now ? "true" : "false") + "}";
}

std::string describeFont(const std::wstring& families, double dpi) {
  const std::string names = utf8(families);
  const platform::FontDesign design{names, 18, 400, 0, false, false, false};
  const FontPtr font = win32::captionFont(design, dpi);
  const MemoryDcPtr dc(CreateCompatibleDC(nullptr));
  if (!font || !dc) return "{\"face\": null}";
  const win32::Selection selected(dc.get(), font.get());
  wchar_t face[LF_FACESIZE] = L"";
  GetTextFaceW(dc.get(), LF_FACESIZE, face);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  return "{\"face\": " + quoted(face) +
         ", \"em\": " + number(metrics.tmHeight - metrics.tmInternalLeading) + "}";
}

std::string expand(const wchar_t* text) {
  std::wstring expanded(32768, L'\0');
  const DWORD length =
      ExpandEnvironmentStringsW(text, expanded.data(), static_cast<DWORD>(expanded.size()));
  if (length == 0 || length > expanded.size()) return "{\"expanded\": null}";
  expanded.resize(length - 1);
  return "{\"expanded\": " + quoted(expanded) + "}";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDPIAware();
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  std::string json;
  const wchar_t* out = nullptr;
  if (mode == L"window" && argc == 4) {
    json = describeWindow(argv[2]);
    out = argv[3];
  } else if (mode == L"setting" && argc == 5) {
    json = changeSetting(argv[2], std::wcstol(argv[3], nullptr, 10) != 0);
    out = argv[4];
  } else if (mode == L"post" && (argc == 5 || argc == 6)) {
    HWND window = FindWindowW(nullptr, argv[2]);
    const LPARAM lParam = argc == 6 ? static_cast<LPARAM>(std::wcstoul(argv[5], nullptr, 10)) : 0;
    return window && PostMessageW(window, static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10)),
                                  std::wcstoul(argv[4], nullptr, 10), lParam)
               ? 0
               : 1;
  } else if (mode == L"show" && argc == 5) {
    return showCursor(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
  } else if (mode == L"font" && argc == 5) {
    json = describeFont(argv[2], std::wcstod(argv[3], nullptr));
    out = argv[4];
  } else if (mode == L"expand" && argc == 4) {
    json = expand(argv[2]);
    out = argv[3];
  } else {
    std::fputs(
        "usage: window_probe window TITLE OUT | setting NAME 0|1 OUT | post TITLE MESSAGE WPARAM"
        " [LPARAM]"
        " | show CURSOR X Y | font FAMILIES DPI OUT | expand TEXT OUT\n",
        stderr);
    return 2;
  }
  FILE* file = _wfopen(out, L"wb");
  if (!file) return 1;
  json += "\n";
  const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
