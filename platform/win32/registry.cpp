#include <cstring>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/win32/guards.h"
#include "platform/win32/system.h"

namespace win32 {

namespace {

using RegOpenKeyExAFn = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using RegQueryValueExAFn = LONG(WINAPI*)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using RegCloseKeyFn = LONG(WINAPI*)(HKEY);

struct Advapi32 {
  ModulePtr module;
  RegOpenKeyExAFn openKey = nullptr;
  RegQueryValueExAFn queryValue = nullptr;
  RegCloseKeyFn closeKey = nullptr;
};

constinit Once<Advapi32> advapi32;

// Bound once, by the lookup's thread or the main one; the library stays loaded for the rest of
// the run.
const Advapi32& boundAdvapi32() {
  return advapi32.get([] {
    Advapi32 bound;
    bound.module = loadSystemLibrary(L"advapi32.dll");
    bound.openKey = libraryFunction<RegOpenKeyExAFn>(bound.module, "RegOpenKeyExA");
    bound.queryValue = libraryFunction<RegQueryValueExAFn>(bound.module, "RegQueryValueExA");
    bound.closeKey = libraryFunction<RegCloseKeyFn>(bound.module, "RegCloseKey");
    return bound;
  });
}

// An opened key, closed through the bound RegCloseKey.
class OpenKey {
 public:
  OpenKey(const Advapi32& functions, HKEY key) : functions_(functions), key_(key) {}
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() { functions_.closeKey(key_); }
  HKEY get() const { return key_; }

 private:
  const Advapi32& functions_;
  HKEY key_;
};

// The key's default value, its bytes as stored ending in a NUL, and its type. No default value is
// the empty text, as RegQueryValueA gives it.
LONG readDefault(const Advapi32& functions, HKEY key, std::string& value, DWORD& type) {
  std::string data(256, '\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    const LONG result = functions.queryValue(key, nullptr, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
    if (result == ERROR_FILE_NOT_FOUND) {
      type = REG_SZ;
      value.assign(1, '\0');
      return ERROR_SUCCESS;
    }
    // Asked again with the size it needs: the value may change in between.
    if (result == ERROR_MORE_DATA && size > data.size()) {
      data.assign(size, '\0');
      continue;
    }
    if (result != ERROR_SUCCESS) return result;
    value.assign(data.data(), size);
    if (value.empty() || value.back() != '\0') value.push_back('\0');  // stored without one
    return ERROR_SUCCESS;
  }
}

// %NAME% replaced by the environment's values, as the shell does for a REG_EXPAND_SZ; ends in
// its NUL.
platform::Result<std::string> expandEnvironment(const std::string& text) {
  std::string expanded(text.size() + 1, '\0');
  for (;;) {
    const DWORD capacity = static_cast<DWORD>(expanded.size());
    const DWORD needed = ExpandEnvironmentStringsA(text.c_str(), expanded.data(), capacity);
    if (needed == 0)
      return platform::Failure("cannot expand the browser command",
                               static_cast<int>(GetLastError()));
    if (needed <= capacity) {
      expanded.resize(strnlen(expanded.data(), needed));
      expanded.push_back('\0');
      return expanded;
    }
    expanded.assign(needed, '\0');
  }
}

}  // namespace

platform::Result<std::int32_t> readValueA(platform::RootKey root, const char* subKey,
                                          std::string& value) {
  const Advapi32& functions = boundAdvapi32();
  if (!functions.openKey || !functions.queryValue || !functions.closeKey)
    return platform::Failure("the registry cannot be reached");
  HKEY rootKey = nullptr;
  switch (root) {
    case platform::RootKey::ClassesRoot:
      rootKey =
          HKEY_CLASSES_ROOT;  // the macro: a bare 0x80000000 widened to 64 bits is another key
      break;
  }
  if (!rootKey) return platform::Failure("unknown root key");
  HKEY opened = nullptr;
  const LONG openResult = functions.openKey(rootKey, subKey, 0, KEY_QUERY_VALUE, &opened);
  if (openResult != ERROR_SUCCESS) return std::int32_t{openResult};
  const OpenKey key(functions, opened);
  DWORD type = REG_NONE;
  const LONG result = readDefault(functions, key.get(), value, type);
  if (result != ERROR_SUCCESS) return std::int32_t{result};
  if (type == REG_EXPAND_SZ) {
    if (const platform::Status expanded = expandEnvironment(value.c_str()).into(value); !expanded)
      return expanded.failure();
  }
  return std::int32_t{ERROR_SUCCESS};
}

void writeValue(const std::string& value, std::string& buffer) {
  if (value.size() > buffer.size()) buffer.resize(value.size());
  buffer.replace(0, value.size(), value);
}

platform::Result<std::int32_t> queryValueA(platform::RootKey root, const char* subKey,
                                           std::string& buffer) {
  std::string value;
  platform::Result<std::int32_t> result = readValueA(root, subKey, value);
  if (result && *result == ERROR_SUCCESS) writeValue(value, buffer);
  return result;
}

}  // namespace win32
