/*
 * Implements the system services over POSIX and GLib, turning their errors into Failure results.
 * The http handler can be looked up early on a thread; the registry read collects that answer and
 * keeps the desktop entry, which shell later passes on with the command.
 */
#include "platform/posix/system.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix/glib_guards.h"
#include "platform/utf.h"

namespace posix {

platform::Conventions System::conventions() const noexcept {
  return {u'/', platform::BrowserRule::ExecTemplate};
}

platform::Status System::shell(const platform::Command& command) {
  return startCommand(command, browserEntry_.get(), notifier_);
}

void System::end() {
  // Leaves without running destructors or exit handlers, so a lookup still running is not waited
  // for.
  std::_Exit(0);
}

platform::Result<std::u16string> System::curDir() {
  std::string buffer(256, '\0');
  // ERANGE means the path did not fit: the buffer goes from 256 to 512 bytes and so on.
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE)
      return platform::Failure(std::string("getcwd: ") + std::strerror(errno), errno);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return platform::utf::fromBytesEscaped(buffer);
}

platform::Result<std::u16string> System::pageUrl(std::u16string_view path) {
  GErrorOut error;
  const GCharPtr uri(
      g_filename_to_uri(platform::utf::toBytesEscaped(path).c_str(), nullptr, error.out()));
  // GLib refuses a relative path, which therefore ends here as a failure.
  if (!uri) return platform::Failure(std::string("no file URL: ") + error.message());
  return platform::utf::fromUtf8(uri.get());
}

platform::Result<std::string> System::toAnsi(std::u16string_view text) {
  return platform::utf::toUtf8(text);
}

platform::Result<std::u16string> System::fromAnsi(std::string_view bytes) {
  return platform::utf::fromUtf8(bytes);
}

std::int32_t System::regQueryValueA(platform::RootKey root, const char* subKey,
                                    std::string& buffer) {
  return queryBrowserCommand(root, subKey, buffer, &browserEntry_, [this] { return lookedUp(); });
}

// aheadThread_ is declared last and so destroyed first, while the lookup_ and found_ its thread
// uses still exist.
System::~System() = default;

void System::lookUpAhead(HandlerLookup lookup) {
  // A second call changes nothing, as the thread may be using lookup_.
  if (aheadThread_.joinable()) return;
  lookup_ = std::move(lookup);
  // Where no thread can be made, the read looks up itself (lookedUp).
  aheadThread_.start<&System::lookUp>("handler lookup", this);
}

void System::lookUp() {
  // Written without a lock: lookedUp reads found_ only after joining the thread.
  found_ = lookup_();
}

// The answer of the lookup ahead, once; any later read looks up afresh, as a read did before.
GObjectPtr<GAppInfo> System::lookedUp() {
  if (!aheadThread_.joinable()) return defaultHttpHandler();
  aheadThread_.join();
  return std::move(found_);
}

}  // namespace posix
