#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/posix/exec_template.h"
#include "platform/posix/system.h"
#include "platform/utf.h"

extern char** environ;

namespace posix {

namespace {

// posix_spawn's attribute and action sets, released on every path.
struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};
struct SpawnActions {
  posix_spawn_file_actions_t value;
  SpawnActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
};

// close_range(2); <sys/syscall.h> of glibc 2.31 may not know its number yet.
#ifdef SYS_close_range
constexpr long kCloseRange = SYS_close_range;
#else
constexpr long kCloseRange = 436;
#endif
constexpr unsigned kCloseRangeCloexec = 4;  // CLOSE_RANGE_CLOEXEC, Linux 5.11

platform::Status check(int error, const char* what) {
  if (error != 0) return platform::Failure(std::string(what) + ": " + std::strerror(error), error);
  return {};
}

void markCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Marks every descriptor above the standard three close-on-exec, whoever opened it, so that no
// child inherits one; the menu itself keeps them. Close actions cannot do this: posix_spawn has no
// close-from action in glibc 2.31, and one for a descriptor at or above the soft limit fails.
void markInheritedCloseOnExec() {
  // Linux 5.11 and later, in one call; glibc 2.31 has no wrapper for it.
  if (::syscall(kCloseRange, 3U, ~0U, kCloseRangeCloexec) == 0) return;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (*end == '\0' && end != entry->d_name && fd > 2) markCloseOnExec(static_cast<int>(fd));
    }
    ::closedir(dir);
    return;
  }
  // Neither: every number below the hard limit, as a descriptor may lie above the soft one. The
  // kernel's default ceiling on descriptor numbers (fs.nr_open) bounds an unlimited one.
  rlimit limit{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : 65536;
  const int last = static_cast<int>(std::min<rlim_t>(top, rlim_t{1} << 20)) - 1;
  for (int fd = 3; fd <= last; ++fd) markCloseOnExec(fd);
}

}  // namespace

platform::Result<int> spawnDetached(const std::vector<std::string>& argv,
                                    const std::string& directory, bool searchPath,
                                    const std::vector<std::string>& extraEnvironment) {
  if (argv.empty() || argv.front().empty()) return platform::Failure("nothing to start");

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    // An announcement belongs to one start: one the menu was given is not the child's.
    bool replaced = std::strncmp(*e, "DESKTOP_STARTUP_ID=", 19) == 0 ||
                    std::strncmp(*e, "XDG_ACTIVATION_TOKEN=", 21) == 0;
    for (const auto& extra : extraEnvironment)
      replaced |= std::strncmp(*e, extra.c_str(), extra.find('=') + 1) == 0;
    if (!replaced) env.push_back(*e);
  }
  for (const auto& extra : extraEnvironment) env.push_back(const_cast<char*>(extra.c_str()));
  env.push_back(nullptr);

  SpawnAttributes attributes;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  SpawnActions actions;
  for (const platform::Status& set : {
           check(posix_spawnattr_setsigmask(&attributes.value, &none), "signal mask"),
           check(posix_spawnattr_setsigdefault(&attributes.value, &all), "signal defaults"),
           // Its own session, so that it outlives the menu and no terminal signal reaches it.
           check(posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID |
                                                                 POSIX_SPAWN_SETSIGMASK |
                                                                 POSIX_SPAWN_SETSIGDEF),
                 "spawn flags"),
           check(posix_spawn_file_actions_addchdir_np(&actions.value, directory.c_str()),
                 "directory"),
           // Standard input from nowhere; output stays ours to share, every other one is closed.
           check(posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0),
                 "stdin"),
       })
    if (!set) return set.failure();
  markInheritedCloseOnExec();

  pid_t pid = 0;
  const int error =
      searchPath
          ? posix_spawnp(&pid, args[0], &actions.value, &attributes.value, args.data(), env.data())
          : posix_spawn(&pid, args[0], &actions.value, &attributes.value, args.data(), env.data());
  if (error != 0) return platform::Failure(argv.front() + ": " + std::strerror(error), error);
  // Reaped when it ends, so that no start leaves a zombie.
  g_child_watch_add(
      pid, [](GPid, gint, gpointer) {}, nullptr);
  return static_cast<int>(pid);
}

namespace {

bool isDirectory(const char* path) {
  struct stat info;
  return path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A Windows program file: a regular file that starts with "MZ".
bool isWindowsProgram(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  char head[2] = {};
  const bool mz = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::read(fd, head, 2) == 2 &&
                  head[0] == 'M' && head[1] == 'Z';
  ::close(fd);
  return mz;
}

// Only the entry the browser command was read from, and only where it says its window will end
// the announcement; any other would leave the desktop busy until the toolkit's timeout.
bool announces(GAppInfo* entry, const std::string& browser) {
  if (!entry || !G_IS_DESKTOP_APP_INFO(entry) ||
      !g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(entry), "StartupNotify"))
    return false;
  const char* line = g_app_info_get_commandline(entry);
  if (!line) return false;
  const std::string command(line);
  const auto first = command.find_first_not_of(' ');
  return first != std::string::npos &&
         command.substr(first, command.find_last_not_of(' ') - first + 1) == browser;
}

// The token under both names, as GLib hands it on: toolkits read one or the other.
std::vector<std::string> activationEnvironment(const std::string& token) {
  if (token.empty()) return {};
  return {"XDG_ACTIVATION_TOKEN=" + token, "DESKTOP_STARTUP_ID=" + token};
}

// Withdraws what announced a start that then failed, once it is known to have failed.
class Announced {
 public:
  Announced(StartupNotifier* notifier, std::string id) : notifier_(notifier), id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  void failed() const {
    if (notifier_ && !id_.empty()) notifier_->withdraw(id_);
  }

 private:
  StartupNotifier* notifier_;
  std::string id_;
};

platform::Status startBrowser(const platform::Command& command, GAppInfo* browserEntry,
                              StartupNotifier* notifier) {
  const std::string browser = platform::utf::toBytesEscaped(command.program());
  const auto args = execArguments(browser, platform::utf::toBytesEscaped(command.argument()));
  if (!args) return args;
  if (args->empty()) return platform::Failure("no browser command");
  // The home directory, so that the browser does not keep the disc busy.
  const char* home = g_get_home_dir();
  const Announced token(notifier, notifier ? notifier->activationToken(browserEntry) : "");
  auto environment = activationEnvironment(token.id());
  const Announced id(notifier, environment.empty() && notifier && announces(browserEntry, browser)
                                   ? notifier->announce(browserEntry)
                                   : "");
  if (!id.id().empty()) environment = {"DESKTOP_STARTUP_ID=" + id.id()};
  platform::Status started =
      spawnDetached(*args, isDirectory(home) ? home : "/", true, environment);
  if (!started) {
    token.failed();
    id.failed();
  }
  return started;
}

// What the desktop is told is starting: the program, by its file name (GLib would name it after
// the whole command line, quotes and all).
GObjectPtr<GAppInfo> programInfo(const std::string& path) {
  const GCharPtr quoted(g_shell_quote(path.c_str()));
  const GCharPtr name(g_filename_display_basename(path.c_str()));
  return GObjectPtr<GAppInfo>(g_app_info_create_from_commandline(quoted.get(), name.get(),
                                                                 G_APP_INFO_CREATE_NONE, nullptr));
}

// The program itself, or where the kernel cannot run it, the desktop's handler for it, as the
// file manager would open it.
platform::Status spawnProgram(const std::string& path, const std::string& folder,
                              const std::vector<std::string>& environment) {
  platform::Status started = spawnDetached({path}, folder, false, environment);
  if (started) return started;
  const int error = started.failure().code();
  if ((error != ENOEXEC && error != EACCES) || !isWindowsProgram(path)) return started;
  const GObjectPtr<GAppInfo> handler(
      g_app_info_get_default_for_type("application/x-ms-dos-executable", FALSE));
  const char* line = handler ? g_app_info_get_commandline(handler.get()) : nullptr;
  if (!line) return started;
  const auto args = execArguments(line, path);
  if (!args || args->empty()) return started;
  return spawnDetached(*args, folder, true, environment);
}

platform::Status startProgram(const platform::Command& command, StartupNotifier* notifier) {
  const std::string path = platform::utf::toBytesEscaped(command.program());
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // Asked for once: a start the kernel refuses has not used it.
  const Announced token(notifier,
                        notifier ? notifier->activationToken(programInfo(path).get()) : "");
  platform::Status started = spawnProgram(path, folder, activationEnvironment(token.id()));
  if (!started) token.failed();
  return started;
}

}  // namespace

platform::Status startCommand(const platform::Command& command, GAppInfo* browserEntry,
                              StartupNotifier* notifier) {
  switch (command.kind()) {
    case platform::Command::Kind::Browser:
      return startBrowser(command, browserEntry, notifier);
    case platform::Command::Kind::Program:
      return startProgram(command, notifier);
    case platform::Command::Kind::None:
      break;
  }
  return platform::Failure("nothing to start");
}

}  // namespace posix
