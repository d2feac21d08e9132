#include "platform/win32/command_line.h"

#include "platform/failure.h"

namespace win32 {

platform::Result<std::u16string> quoteProgram(std::u16string_view program) {
  if (program.empty()) return platform::Failure("no program to start");
  if (program.find_first_of(std::u16string_view(u"\"\0", 2)) != std::u16string_view::npos)
    return platform::Failure("the program's path holds a quote or a NUL");
  return u"\"" + std::u16string(program) + u"\"";
}

platform::Result<std::u16string> quoteArgument(std::u16string_view argument) {
  if (argument.find(u'\0') != std::u16string_view::npos)
    return platform::Failure("the argument holds a NUL");
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos)
    return std::u16string(argument);

  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

platform::Result<std::u16string> commandLine(const platform::Command& command) {
  using Kind = platform::Command::Kind;
  switch (command.kind()) {
    case Kind::Browser:
      return quoteProgram(command.program()).andThen([&](std::u16string program) {
        return quoteArgument(command.argument())
            .andThen([&](std::u16string argument) -> platform::Result<std::u16string> {
              return program + u" " + argument;
            });
      });
    case Kind::Program:
      return quoteProgram(command.program());
    case Kind::None:
      break;
  }
  return platform::Failure("nothing to start");
}

std::u16string programFolder(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) return {};
  // "C:" alone is the drive's current folder, not its root: keep the separator there.
  const bool root = slash == 0 || (slash == 2 && path[1] == u':');
  return std::u16string(path.substr(0, root ? slash + 1 : slash));
}

StartOutcome afterCreateProcess(bool created, std::uint32_t error) {
  if (created) return StartOutcome::Started;
  return error == kErrorElevationRequired ? StartOutcome::Elevate : StartOutcome::Failed;
}

StartOutcome afterShellExecute(bool executed, std::uint32_t error) {
  if (executed) return StartOutcome::Started;
  return error == kErrorCancelled ? StartOutcome::Declined : StartOutcome::Failed;
}

}  // namespace win32
