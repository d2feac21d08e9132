#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "platform/failure.h"
#include "platform/win32/command_line.h"
#include "platform/win32/guards.h"
#include "platform/win32/system.h"

namespace win32 {

namespace {

// A program that needs elevation, started through the shell, which shows the elevation prompt.
StartOutcome startElevated(const platform::Command& command, HWND owner) {
  const std::u16string file = command.program();
  const std::u16string parameters = command.kind() == platform::Command::Kind::Browser
                                        ? quoteArgument(command.argument())
                                        : std::u16string();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error box of the shell's own: a failure shows the menu's one message.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = owner;
  info.lpFile = wide(file);
  info.lpParameters = parameters.empty() ? nullptr : wide(parameters);
  info.nShow = SW_SHOWNORMAL;
  const bool executed = ShellExecuteExW(&info) != FALSE;
  return afterShellExecute(executed, executed ? 0 : GetLastError());
}

}  // namespace

void startCommand(const platform::Command& command, HWND owner) {
  std::u16string line = commandLine(command);  // CreateProcessW may write into it

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  const bool created = CreateProcessW(nullptr, wide(line), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process) != FALSE;
  const DWORD error = created ? 0 : GetLastError();
  const HandlePtr processHandle(process.hProcess), threadHandle(process.hThread);

  switch (afterCreateProcess(created, error)) {
    case StartOutcome::Started:
      return;
    case StartOutcome::Elevate:
      switch (startElevated(command, owner)) {
        case StartOutcome::Started:
        case StartOutcome::Declined:
          return;
        default:
          throw platform::Failure("the shell could not start the program either");
      }
    case StartOutcome::Declined:
      return;
    case StartOutcome::Failed:
      break;
  }
  throw platform::Failure("CreateProcessW failed: " + std::to_string(error));
}

}  // namespace win32
