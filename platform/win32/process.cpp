#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "platform/failure.h"
#include "platform/win32/command_line.h"
#include "platform/win32/guards.h"
#include "platform/win32/system.h"

namespace win32 {

namespace {

// FOLDERID_Profile, here rather than from libuuid, whose one object holds every GUID it knows
// (35 KB that the linker cannot drop).
constexpr KNOWNFOLDERID kProfile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

// shell32 is bound at the first start: loading it (and what it loads) costs the first frame
// time, and most menus start nothing.
struct Shell32 {
  ModulePtr module;
  decltype(&SHGetKnownFolderPath) getKnownFolderPath = nullptr;
  decltype(&ShellExecuteExW) executeEx = nullptr;
};

constinit Once<Shell32> boundShell32;

const Shell32& shell32() {
  return boundShell32.get([] {
    Shell32 bound;
    bound.module = loadSystemLibrary(L"shell32.dll");
    bound.getKnownFolderPath =
        libraryFunction<decltype(&SHGetKnownFolderPath)>(bound.module, "SHGetKnownFolderPath");
    bound.executeEx = libraryFunction<decltype(&ShellExecuteExW)>(bound.module, "ShellExecuteExW");
    return bound;
  });
}

// The user's profile folder; empty when the shell cannot say, and the program then starts in
// the menu's own folder.
std::u16string profileFolder() {
  const auto getKnownFolderPath = shell32().getKnownFolderPath;
  if (!getKnownFolderPath) return {};
  PWSTR path = nullptr;
  const HRESULT result = getKnownFolderPath(kProfile, KF_FLAG_DEFAULT, nullptr, &path);
  const CoTaskStringPtr owned(path);  // freed on failure too
  if (FAILED(result) || !path) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(path));
}

// Where the started program runs: a browser in the profile folder, so that the disc can be
// ejected while it runs; a program file in the folder that holds it (the disc's).
std::u16string workingFolder(const platform::Command& command) {
  return command.kind() == platform::Command::Kind::Browser ? profileFolder()
                                                            : programFolder(command.program());
}

const wchar_t* orNull(const std::u16string& text) {
  return text.empty() ? nullptr : wide(text);
}

// A program that needs elevation, started through the shell, which shows the elevation prompt.
StartOutcome startElevated(const platform::Command& command, const std::u16string& folder,
                           HWND owner) {
  const std::u16string file = command.program();
  std::u16string parameters;
  if (command.kind() == platform::Command::Kind::Browser &&
      !quoteArgument(command.argument()).into(parameters).ok())
    return StartOutcome::Failed;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error box of the shell's own: a failure shows the menu's one message.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = owner;
  info.lpFile = wide(file);
  info.lpParameters = orNull(parameters);
  info.lpDirectory = orNull(folder);
  info.nShow = SW_SHOWNORMAL;
  const auto executeEx = shell32().executeEx;
  if (!executeEx) return StartOutcome::Failed;
  const bool executed = executeEx(&info) != FALSE;
  return afterShellExecute(executed, executed ? 0 : GetLastError());
}

}  // namespace

platform::Status startCommand(const platform::Command& command, HWND owner) {
  platform::Result<std::u16string> line = commandLine(command);  // CreateProcessW may write into it
  if (!line) return line;
  const std::u16string folder = workingFolder(command);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  const bool created = CreateProcessW(nullptr, wide(*line), nullptr, nullptr, FALSE, 0, nullptr,
                                      orNull(folder), &startup, &process) != FALSE;
  const DWORD error = created ? 0 : GetLastError();
  const HandlePtr processHandle(process.hProcess), threadHandle(process.hThread);

  switch (afterCreateProcess(created, error)) {
    case StartOutcome::Started:
      return {};
    case StartOutcome::Elevate:
      switch (startElevated(command, folder, owner)) {
        case StartOutcome::Started:
        case StartOutcome::Declined:
          return {};
        default:
          return platform::Failure("the shell could not start the program either");
      }
    case StartOutcome::Declined:
      return {};
    case StartOutcome::Failed:
      break;
  }
  return platform::Failure("CreateProcessW failed: " + std::to_string(error));
}

}  // namespace win32
