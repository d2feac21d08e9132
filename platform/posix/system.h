// The operating-system services on a POSIX desktop: the current directory, the registered http
// handler standing in for the registry, and starting programs without a shell.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/glib_guards.h"
#include "platform/posix/thread.h"
#include "platform/system.h"

namespace posix {

// The desktop's default http handler, as GIO finds it (null where there is none). GIO's lookups
// may run on any thread.
GObjectPtr<GAppInfo> defaultHttpHandler();

using HandlerLookup = std::function<GObjectPtr<GAppInfo>()>;

// The registry stand-in's one key: the desktop's default http handler's Exec line, found by
// `lookup`, of any length, into `buffer` as System::regQueryValueA writes it. `handler`, when
// given, receives the desktop entry the line came from.
std::int32_t queryBrowserCommand(platform::RootKey root, const char* subKey, std::string& buffer,
                                 GObjectPtr<GAppInfo>* handler = nullptr,
                                 const HandlerLookup& lookup = defaultHttpHandler);

// Starts argv[0] (searched on PATH when `searchPath`) in `directory`, detached in its own session,
// with no descriptor of ours and `extraEnvironment` added; its process id, or a failure with the
// errno where the kernel refused it. The child is reaped from the default GLib main context.
platform::Result<int> spawnDetached(const std::vector<std::string>& argv,
                                    const std::string& directory, bool searchPath,
                                    const std::vector<std::string>& extraEnvironment);

// What brings a started program's window to the front. On X11, the desktop's busy pointer and
// "Starting ..." for a program whose window will say it is up; on Wayland, the compositor's
// activation token for the click that asked for the start; under Xwayland, the click's startup
// ID for every start, which the compositor takes as that token.
class StartupNotifier {
 public:
  // Announces a start of `entry` on X11; its id, or empty when there is none.
  virtual std::string announce(GAppInfo* entry) = 0;
  // Withdraws the announcement, or the activation token, of a start that failed.
  virtual void withdraw(const std::string& id) = 0;
  // The activation token for a start of any program (`entry`, when known, is what starts it);
  // empty on plain X11 and where the compositor has no activation.
  virtual std::string activationToken(GAppInfo* entry) = 0;

 protected:
  ~StartupNotifier() = default;
};

// Starts a browser command in the home folder, or a program in its own folder; a Windows program
// goes to the desktop's handler for such files. `browserEntry` is the desktop entry the browser
// command was read from (or null). Every start gets the activation token where there is one (as
// XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID); otherwise only the browser entry's starts are
// announced, and only where it asks for it. A start that fails withdraws either.
// A failure when nothing started.
platform::Status startCommand(const platform::Command& command, GAppInfo* browserEntry,
                              StartupNotifier* notifier);

class System : public platform::System {
 public:
  platform::Conventions conventions() const noexcept override;
  platform::Status shell(const platform::Command& command) override;
  [[noreturn]] void end() override;
  platform::Result<std::u16string> curDir() override;
  platform::Result<std::u16string> pageUrl(std::u16string_view path) override;
  platform::Result<std::string> toAnsi(std::u16string_view text) override;
  platform::Result<std::u16string> fromAnsi(std::string_view bytes) override;
  std::int32_t regQueryValueA(platform::RootKey root, const char* subKey,
                              std::string& buffer) override;

 protected:
  System() = default;
  ~System();
  void setNotifier(StartupNotifier* notifier) { notifier_ = notifier; }
  // Starts the registry stand-in's lookup now, on a thread of its own, so that it runs while the
  // toolkit starts. The registry read takes its answer, and waits for it where it is not in yet.
  void lookUpAhead(HandlerLookup lookup = defaultHttpHandler);

 private:
  GObjectPtr<GAppInfo> lookedUp();

  void lookUp();

  GObjectPtr<GAppInfo> browserEntry_;  // found by the registry read
  HandlerLookup lookup_;               // what the lookup ahead runs
  GObjectPtr<GAppInfo> found_;         // what it found, written by it alone until joined
  StartupNotifier* notifier_ = nullptr;
  Thread aheadThread_;  // the lookup ahead, until the read joins it; last
};

}  // namespace posix
