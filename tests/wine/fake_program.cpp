// Stands in for a browser or an installer: appends which file was started, in which folder, and
// the command line it received to the file named by EVALMENU_FAKE_LOG, then ends. A GUI program,
// so that it steals no focus from the menu.
#include <windows.h>

#include <string>

#include "platform/win32/guards.h"
#include "tests/text_out.h"

namespace {

using text_out::utf8;

std::wstring moduleFile() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring currentDirectory() {
  std::wstring path(32768, L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return path;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t logPath[32768];
  const DWORD length = GetEnvironmentVariableW(L"EVALMENU_FAKE_LOG", logPath, 32768);
  if (length == 0 || length >= 32768) return 1;
  // Fields end in 0x1F and records in 0x1E: neither can be part of a command line we send.
  const std::string record = utf8(moduleFile()) + '\x1f' + utf8(currentDirectory()) + '\x1f' +
                             utf8(std::wstring(GetCommandLineW())) + '\x1e';
  const win32::HandlePtr file(CreateFileW(logPath, FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  return written == record.size() ? 0 : 1;
}
