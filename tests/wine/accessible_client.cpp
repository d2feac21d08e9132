// What a screen reader sees of a window: finds the top-level window with the given title, takes
// its client area's IAccessible as a screen reader does, and writes to OUT (UTF-8) a line for
// the client area (name, role, child count, its focus: a child id, or "-" for none) and one per
// child: id, name, role, state, location, default action and the child under the location's
// centre, tab-separated. With a child id as the third argument it then runs that child's
// default action; with a screen point X,Y it writes the child there ("hit").
//   accessible_client TITLE OUT [CHILD | X,Y]
// With --events it hooks the focus events of the window's process as a screen reader does and,
// until it is ended, writes "ready" once hooked, then a line "focus OBJECT CHILD" (tab-separated)
// for each event of that window.
//   accessible_client --events TITLE OUT
#include <windows.h>
// After windows.h, which they need.
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/win32/guards.h"
#include "tests/text_out.h"

namespace {

// length -1: up to the NUL.
std::string utf8(const wchar_t* text, int length = -1) {
  if (!text) return {};
  return text_out::utf8(text, length < 0 ? std::wcslen(text) : static_cast<std::size_t>(length));
}

std::string hresult(HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(result));
  return hex;
}

// A BSTR property as text, "-" when there is none, the HRESULT when it failed.
template <class Getter>
std::string text(Getter getter) {
  BSTR value = nullptr;
  const HRESULT result = getter(&value);
  std::string out;
  if (FAILED(result))
    out = hresult(result);
  else
    out = value ? utf8(value, static_cast<int>(SysStringLen(value))) : "-";
  SysFreeString(value);
  return out;
}

std::string roleText(long role) {
  wchar_t name[128] = L"";
  GetRoleTextW(static_cast<DWORD>(role), name, 128);
  return utf8(name);
}

VARIANT child(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

// A VARIANT that names a child: its id, "object" for an object of its own, "-" for none.
std::string childText(const VARIANT& focus) {
  switch (focus.vt) {
    case VT_I4:
      return std::to_string(focus.lVal);
    case VT_DISPATCH:
      return "object";
    default:
      return "-";
  }
}

struct HookDeleter {
  void operator()(HWINEVENTHOOK hook) const { UnhookWinEvent(hook); }
};
using HookPtr = std::unique_ptr<std::remove_pointer_t<HWINEVENTHOOK>, HookDeleter>;

HWND gWatched = nullptr;
HANDLE gEvents = INVALID_HANDLE_VALUE;

void write(HANDLE file, const std::string& line) {
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void CALLBACK onFocus(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (window == gWatched)
    write(gEvents, "focus\t" + std::to_string(object) + "\t" + std::to_string(child) + "\n");
}

// Out of context, as a screen reader hooks: the events come through this thread's messages.
int watchFocus(const wchar_t* title, const wchar_t* out) {
  gWatched = FindWindowW(nullptr, title);
  if (!gWatched) return 3;
  DWORD process = 0;
  GetWindowThreadProcessId(gWatched, &process);
  const win32::HandlePtr file(CreateFileW(out, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return 6;
  gEvents = file.get();
  const HookPtr hook(SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, onFocus,
                                     process, 0, WINEVENT_OUTOFCONTEXT));
  if (!hook) return 4;
  write(file.get(), "ready\n");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"--events") == 0) return watchFocus(argv[2], argv[3]);
  if (argc < 3) return 2;
  const win32::ComApartment com;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (!window) return 3;
  win32::ComPtr<IAccessible> client;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible), client.putVoid())))
    return 4;

  std::string out;
  LONG count = 0;
  if (FAILED(client->get_accChildCount(&count))) return 5;
  VARIANT self = child(CHILDID_SELF);
  VARIANT role;
  VariantInit(&role);
  client->get_accRole(self, &role);
  VARIANT focus;
  VariantInit(&focus);
  client->get_accFocus(&focus);
  out += "self\t" + text([&](BSTR* v) { return client->get_accName(self, v); }) + "\t" +
         roleText(role.vt == VT_I4 ? role.lVal : -1) + "\t" + std::to_string(count) + "\t" +
         childText(focus) + "\n";
  VariantClear(&focus);
  for (long id = 1; id <= count; ++id) {
    const VARIANT c = child(id);
    VARIANT state;
    VariantInit(&state);
    VariantInit(&role);
    client->get_accRole(c, &role);
    client->get_accState(c, &state);
    LONG x = 0, y = 0, width = 0, height = 0;
    client->accLocation(&x, &y, &width, &height, c);
    VARIANT hit;
    VariantInit(&hit);
    client->accHitTest(x + width / 2, y + height / 2, &hit);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\t0x%lx\t%ld,%ld,%ld,%ld", state.lVal, x, y, width,
                  height);
    out += std::to_string(id) + "\t" + text([&](BSTR* v) { return client->get_accName(c, v); }) +
           "\t" + roleText(role.vt == VT_I4 ? role.lVal : -1) + numbers + "\t" +
           text([&](BSTR* v) { return client->get_accDefaultAction(c, v); }) + "\t" +
           (hit.vt == VT_I4 ? std::to_string(hit.lVal) : "-") + "\n";
  }
  if (argc > 3 && std::wcschr(argv[3], L',')) {
    wchar_t* at = nullptr;
    const long x = std::wcstol(argv[3], &at, 10), y = std::wcstol(at + 1, nullptr, 10);
    VARIANT hit;
    VariantInit(&hit);
    const HRESULT result = client->accHitTest(x, y, &hit);
    out += "hit\t" + (FAILED(result) ? hresult(result) : childText(hit)) + "\n";
    VariantClear(&hit);
  } else if (argc > 3) {
    const HRESULT result = client->accDoDefaultAction(child(std::wcstol(argv[3], nullptr, 10)));
    out += "action\t" + hresult(result) + "\n";
  }

  const win32::HandlePtr file(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return 6;
  DWORD written = 0;
  WriteFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  return written == out.size() ? 0 : 7;
}
