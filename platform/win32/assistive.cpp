#include "platform/win32/assistive.h"

#include <string>

#include "platform/win32/system.h"

namespace win32 {

namespace {

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A flag as Wine keeps it: "1" or "0" in the value On of a key under Control Panel\Accessibility,
// the settings made for this session first, as Wine reads them.
using RegGetValueWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);

struct RegGetValue {
  ModulePtr advapi32;
  RegGetValueWFn getValue = nullptr;
};

constinit Once<RegGetValue> boundRegGetValue;

bool wineFlag(const wchar_t* key) {
  const auto getValue = boundRegGetValue
                            .get([] {
                              RegGetValue bound;
                              bound.advapi32 = loadSystemLibrary(L"advapi32.dll");
                              bound.getValue =
                                  libraryFunction<RegGetValueWFn>(bound.advapi32, "RegGetValueW");
                              return bound;
                            })
                            .getValue;
  if (!getValue) return false;
  const std::wstring path = std::wstring(L"Control Panel\\Accessibility\\") + key;
  for (const std::wstring& at : {L"Software\\Wine\\Temporary System Parameters\\" + path, path}) {
    wchar_t value[8] = L"";
    DWORD size = sizeof value;
    if (getValue(HKEY_CURRENT_USER, at.c_str(), L"On", RRF_RT_REG_SZ, nullptr, value, &size) ==
        ERROR_SUCCESS)
      return value[0] == L'1';
  }
  return false;
}

bool systemFlag(UINT action) {
  BOOL on = FALSE;
  return SystemParametersInfoW(action, 0, &on, 0) && on;
}

bool inUse() {
  // Wine reads each setting once per process, so that another process's change never shows there:
  // its registry says what is set now.
  if (underWine()) return wineFlag(L"Blind Access") || wineFlag(L"Keyboard Preference");
  return systemFlag(SPI_GETSCREENREADER) || systemFlag(SPI_GETKEYBOARDPREF);
}

}  // namespace

AssistiveWatch::AssistiveWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
  inUse_ = inUse();
  changed_(inUse_);
}

void AssistiveWatch::settingChanged(WPARAM setting) {
  // 0: a change the sender does not name.
  if (setting == SPI_SETSCREENREADER || setting == SPI_SETKEYBOARDPREF || setting == 0) update();
}

void AssistiveWatch::update() {
  const bool now = inUse();
  if (now == inUse_) return;
  inUse_ = now;
  changed_(now);
}

}  // namespace win32
