// CreateProcessW's command line for a Command, and what to do when the start fails. Plain C++:
// no Windows header, so that the Linux unit tests build it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "platform/failure.h"

namespace win32 {

inline constexpr std::uint32_t kErrorElevationRequired = 740;
inline constexpr std::uint32_t kErrorCancelled = 1223;

// The program part in quotes, as it stands: the program name is parsed without escapes, so an
// unquoted "c:\program files\..." can never start c:\program.exe. A failure where it is empty or
// holds a quote or a NUL, which no quoting can carry.
platform::Result<std::u16string> quoteProgram(std::u16string_view program);

// One argument as the C run time splits it back: quoted only where it holds blanks, tabs or
// quotes (or is empty), backslashes doubled before a quote and before the closing quote.
// A failure on a NUL, which would end the command line.
platform::Result<std::u16string> quoteArgument(std::u16string_view argument);

// The whole command line: the quoted program, and for a browser one blank and the argument.
// A failure for a command with nothing to start, or one that the quoting cannot carry.
platform::Result<std::u16string> commandLine(const platform::Command& command);

// The folder that holds a program file, as a working directory: the drive's root (C:\) for a file
// there, empty for a bare file name.
std::u16string programFolder(std::u16string_view path);

enum class StartOutcome {
  Started,   // nothing more to do
  Elevate,   // try again through the shell, which asks for elevation
  Declined,  // the user said no to the elevation prompt: their choice, not a failure
  Failed,
};

// After CreateProcessW, with GetLastError() when it failed.
StartOutcome afterCreateProcess(bool created, std::uint32_t error);
// After the ShellExecuteExW of an Elevate, with GetLastError() when it failed.
StartOutcome afterShellExecute(bool executed, std::uint32_t error);

}  // namespace win32
