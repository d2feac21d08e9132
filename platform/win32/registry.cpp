#include <string>

#include "platform/failure.h"
#include "platform/win32/guards.h"
#include "platform/win32/system.h"

namespace win32 {

namespace {

using RegQueryValueAFn = LONG(WINAPI*)(HKEY, LPCSTR, LPSTR, PLONG);

// Bound once; the library stays loaded for the rest of the run.
RegQueryValueAFn boundQueryValueA() {
  static const ModulePtr advapi32 = loadSystemLibrary(L"advapi32.dll");
  static const auto function = libraryFunction<RegQueryValueAFn>(advapi32, "RegQueryValueA");
  return function;
}

}  // namespace

std::int32_t queryValueA(platform::RootKey root, const char* subKey, char* buffer,
                         std::int32_t& size) {
  const RegQueryValueAFn function = boundQueryValueA();
  if (!function) throw platform::Failure("RegQueryValueA cannot be reached");
  HKEY key = nullptr;
  switch (root) {
    case platform::RootKey::ClassesRoot:
      key = HKEY_CLASSES_ROOT;  // the macro: a bare 0x80000000 widened to 64 bits is another key
      break;
  }
  if (!key) throw platform::Failure("unknown root key");
  LONG length = size;
  const LONG result = function(key, subKey, buffer, &length);
  size = length;
  return result;
}

}  // namespace win32
