#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "platform/posix/system.h"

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

void check(int error, const char* what) {
  if (error != 0) throw platform::Failure(std::string(what) + ": " + std::strerror(error));
}

// Every descriptor above the standard three that is open now. glibc 2.31, which the disc's
// program is built against, has no close-from action for posix_spawn.
std::vector<int> inheritedDescriptors() {
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own)
        fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
  }
  // No /proc: every number a descriptor can have, up to a bound, as a limit may be in the millions.
  const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
  for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) fds.push_back(static_cast<int>(fd));
  return fds;
}

}  // namespace

int spawnDetached(const std::vector<std::string>& argv, const std::string& directory,
                  bool searchPath, const std::vector<std::string>& extraEnvironment) {
  if (argv.empty() || argv.front().empty()) throw platform::Failure("nothing to start");

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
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
  check(posix_spawnattr_setsigmask(&attributes.value, &none), "signal mask");
  check(posix_spawnattr_setsigdefault(&attributes.value, &all), "signal defaults");
  // Its own session, so that it outlives the menu and no terminal signal reaches it.
  check(posix_spawnattr_setflags(
            &attributes.value, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "spawn flags");

  SpawnActions actions;
  check(posix_spawn_file_actions_addchdir_np(&actions.value, directory.c_str()), "directory");
  // Standard input from nowhere; output stays ours to share, every other descriptor is closed.
  check(posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0), "stdin");
  // A descriptor that is closed by then fails its close quietly in the child.
  for (int fd : inheritedDescriptors())
    check(posix_spawn_file_actions_addclose(&actions.value, fd), "descriptors");

  pid_t pid = 0;
  const int error =
      searchPath
          ? posix_spawnp(&pid, args[0], &actions.value, &attributes.value, args.data(), env.data())
          : posix_spawn(&pid, args[0], &actions.value, &attributes.value, args.data(), env.data());
  check(error, argv.front().c_str());
  // Reaped when it ends, so that no start leaves a zombie.
  g_child_watch_add(
      pid, [](GPid, gint, gpointer) {}, nullptr);
  return pid;
}

}  // namespace posix
