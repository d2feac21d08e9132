// Starting programs without a shell: failures are reported at once, arguments arrive unchanged,
// and no start leaves a zombie or a descriptor behind.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/failure.h"
#include "platform/posix/system.h"
#include "platform/utf.h"
#include "private_desktop.h"

namespace {

namespace fs = std::filesystem;
using platform::Command;

struct TestSystem final : posix::System {
  platform::Status msgBox(std::u16string_view) override { return {}; }
};

class Spawning : public PrivateDesktop {
 protected:
  void SetUp() override {
    PrivateDesktop::SetUp();
    dir_ = root_ / "files";
    fs::create_directories(dir_);
  }

  fs::path file(const fs::path& path, const std::string& content, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    return path;
  }

  // A program that writes its name, argument count, its arguments one per line, and its working
  // directory to `out`, its open descriptors to `out`.fds, its startup id to `out`.id and its
  // activation token to `out`.token.
  fs::path recorder(const fs::path& path, const fs::path& out) {
    return file(
        path,
        "#!/bin/sh\n{ printf '%s\\n' \"$0\" $#; for a; do printf '%s\\n' \"$a\"; done; } > '" +
            out.string() + "'\npwd >> '" + out.string() + "'\nls /proc/$$/fd >> '" + out.string() +
            ".fds'\necho \"${DESKTOP_STARTUP_ID-none}\" > '" + out.string() +
            ".id'\necho \"${XDG_ACTIVATION_TOKEN-none}\" > '" + out.string() + ".token'\n");
  }

  // shell() in a child that sees only the private desktop: "started" or "failed".
  std::string shellInDesktop(const Command& command) {
    return inDesktop([&] { return std::string(system_.shell(command) ? "started" : "failed"); });
  }

  static std::u16string text(const fs::path& p) {
    return platform::utf::fromBytesEscaped(p.string());
  }

  fs::path dir_;
  TestSystem system_;
};

const std::string kPeHead("MZ\x90\0\3\0\0\0PE", 10);

TEST_F(Spawning, FilesTheKernelCannotRunFailAtOnce) {
  // A handler for Windows programs is there, and none of these is one.
  const fs::path handled = dir_ / "handled";
  registerDefault("application/x-ms-dos-executable", "winrunner",
                  "'" + recorder(dir_ / "winrunner", handled).string() + "' %f");
  const fs::path missing = dir_ / "missing" / "setup.exe";
  const fs::path plain = file(dir_ / "plain" / "setup.exe", "#!/bin/sh\necho hi\n", false);
  const fs::path script = file(dir_ / "script" / "setup.exe", "echo started > started\n");
  const fs::path mzDir = dir_ / "MZ";  // a folder is no program file, whatever its name
  fs::create_directories(mzDir);
  for (const auto& path : {missing, plain, script, mzDir, dir_})
    EXPECT_EQ(shellInDesktop(Command::program(text(path))), "failed") << path;
  EXPECT_FALSE(fs::exists(dir_ / "script" / "started"));
  EXPECT_FALSE(fs::exists(handled));
  EXPECT_FALSE(system_.shell(Command()).ok());
  EXPECT_FALSE(system_.shell(Command::browser(u"", u"http://x")).ok());
  EXPECT_FALSE(system_.shell(Command::browser(u"no-such-browser-here %u", u"http://x")).ok());
}

TEST_F(Spawning, AWindowsProgramGoesToTheDesktopsHandlerInItsFolder) {
  const fs::path out = dir_ / "out";
  registerDefault("application/x-ms-dos-executable", "winrunner",
                  "'" + recorder(dir_ / "runner" / "wine", out).string() + "' start /unix %f");
  const fs::path folder = dir_ / "Eval CD #1";
  struct Case {
    const char* what;
    bool executable;  // the kernel answers ENOEXEC with the bit, EACCES without
  };
  for (const Case& c : {Case{"with the execute bit", true}, Case{"without it", false}}) {
    SCOPED_TRACE(c.what);
    fs::remove(out);
    const fs::path setup = file(folder / "setup.exe", kPeHead, c.executable);
    EXPECT_EQ(shellInDesktop(Command::program(text(setup))), "started");
    EXPECT_EQ(test_processes::readWhenWritten(out), (dir_ / "runner" / "wine").string() +
                                                        "\n3\nstart\n/unix\n" + setup.string() +
                                                        "\n" + folder.string() + "\n");
    EXPECT_EQ(test_processes::readWhenWritten(fs::path(out.string() + ".id")),
              "none\n");  // never announced
  }
}

TEST_F(Spawning, AWindowsProgramWithoutAHandlerIsAFailure) {
  const fs::path setup = file(dir_ / "disc" / "setup.exe", kPeHead);
  EXPECT_EQ(shellInDesktop(Command::program(text(setup))), "failed");
  registerDefault("application/x-ms-dos-executable", "broken", "/no/such/runner %f");
  EXPECT_EQ(shellInDesktop(Command::program(text(setup))), "failed");
}

TEST_F(Spawning, AProgramInAnOddlyNamedFolderGetsItsPathAsOneWordAndStartsInIt) {
  const fs::path folder = dir_ / "-n a b\"c'd $(touch PWNED);#x" / "\xff\xfe disc";
  const fs::path out = dir_ / "out";
  const fs::path setup = recorder(folder / "setup.exe", out);
  ASSERT_TRUE(system_.shell(Command::program(text(setup))));
  const std::string got = test_processes::readWhenWritten(out);
  // Its path as one word, no arguments, run in its own folder.
  EXPECT_EQ(got, setup.string() + "\n0\n" + folder.string() + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
  EXPECT_FALSE(fs::exists(folder / "PWNED"));
}

TEST_F(Spawning, ABrowserGetsTheUrlAsOneUnchangedArgumentInTheHomeFolder) {
  const fs::path out = dir_ / "out";
  const fs::path browser = recorder(dir_ / "My Browser" / "browser", out);
  const std::string url = "file:///m/-x%20y/$(touch%20PWNED);#'\"/line.htm";
  const std::string exec = "'" + browser.string() + "' --new-window %u";
  ASSERT_TRUE(
      system_.shell(Command::browser(platform::utf::fromUtf8(exec), platform::utf::fromUtf8(url))));
  EXPECT_EQ(test_processes::readWhenWritten(out),
            browser.string() + "\n2\n--new-window\n" + url + "\n" + g_get_home_dir() + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
}

// Records what the desktop would be told. With a token it is a Wayland compositor's, or under
// Xwayland the startup ID that the compositor takes as one.
struct Announcements final : posix::StartupNotifier {
  std::vector<std::string> log;
  std::string token;
  std::string announce(GAppInfo* entry) override {
    log.push_back(std::string("announce ") + g_app_info_get_name(entry));
    return "id-" + std::to_string(log.size());
  }
  void withdraw(const std::string& id) override { log.push_back("withdraw " + id); }
  std::string activationToken(GAppInfo* entry) override {
    if (!token.empty())
      log.push_back(std::string("token ") + (entry ? g_app_info_get_name(entry) : "-"));
    return token;
  }
};

posix::GObjectPtr<GAppInfo> desktopEntry(const std::string& exec, const char* startupNotify) {
  GKeyFile* keys = g_key_file_new();
  const std::string text = "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + exec + "\n" +
                           (startupNotify ? std::string("StartupNotify=") + startupNotify : "") +
                           "\n";
  EXPECT_TRUE(g_key_file_load_from_data(keys, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
  posix::GObjectPtr<GAppInfo> info(G_APP_INFO(g_desktop_app_info_new_from_keyfile(keys)));
  g_key_file_unref(keys);
  EXPECT_TRUE(info) << text;
  return info;
}

// On X11 only a browser entry that asks is announced, and a failed start is withdrawn; on Wayland
// and under Xwayland every start gets the token under both names, named after what starts, and
// nothing else is announced; a failed start withdraws it.
TEST_F(Spawning, EachStartIsAnnouncedOrGetsTheActivationTokenAsTheDesktopHasIt) {
  const fs::path out = dir_ / "out";
  const std::string browser = "'" + recorder(dir_ / "Web Browser" / "browser", out).string() + "'";
  const fs::path missing = file(dir_ / "gone" / "browser", "#!/bin/sh\n");
  registerDefault("application/x-ms-dos-executable", "winrunner", browser + " start %f");
  const fs::path windowsProgram = file(dir_ / "disc" / "setup.exe", kPeHead);
  // Not executable, not a Windows program: nothing can start it.
  const fs::path orphan = file(dir_ / "orphan" / "setup.exe", "#!/bin/sh\n", false);
  // GDK's X11 startup ID for a click at X server time 4242.
  const char* const kStartupId = "evalmenu-1-host-true-0_TIME4242";
  struct Case {
    const char* what;
    const char* token;  // the compositor's; nullptr on X11
    Command command;
    std::string entryExec;
    const char* startupNotify;
    std::vector<std::string> told;
    const char* childId;  // nullptr: the start fails
    const char* childToken;
  };
  const auto cmd = [](const std::string& exec) {
    return Command::browser(platform::utf::fromUtf8(exec), u"http://www.example.com");
  };
  const Command setup = Command::program(text(dir_ / "Web Browser" / "browser"));
  const Case cases[] = {
      {"X11: asks, starts",
       nullptr,
       cmd(browser + " %u"),
       browser + " %u",
       "true",
       {"announce Fake"},
       "id-1",
       "none"},
      {"X11: asks, cannot start",
       nullptr,
       cmd(missing.string() + " %u"),
       "  " + missing.string() + " %u ",  // the command is the entry's line trimmed of blanks
       "true",
       {"announce Fake", "withdraw id-1"},
       nullptr,
       nullptr},
      {"X11: does not ask",
       nullptr,
       cmd(browser + " %u"),
       browser + " %u",
       "false",
       {},
       "none",
       "none"},
      {"X11: says nothing",
       nullptr,
       cmd(browser + " %u"),
       browser + " %u",
       nullptr,
       {},
       "none",
       "none"},
      {"X11: another command",
       nullptr,
       cmd(browser + " %u"),
       browser + " --new %u",
       "true",
       {},
       "none",
       "none"},
      {"X11: setup.exe", nullptr, setup, browser, "true", {}, "none", "none"},
      {"Wayland: asks",
       "tok-7",
       cmd(browser + " %u"),
       browser + " %u",
       "true",
       {"token Fake"},
       "tok-7",
       "tok-7"},
      {"Wayland: does not ask",
       "tok-7",
       cmd(browser + " %u"),
       browser + " %u",
       "false",
       {"token Fake"},
       "tok-7",
       "tok-7"},
      {"Wayland: cannot start",
       "tok-7",
       cmd(missing.string() + " %u"),
       missing.string() + " %u",
       "true",
       {"token Fake", "withdraw tok-7"},
       nullptr,
       nullptr},
      {"Wayland: setup.exe", "tok-7", setup, browser, "true", {"token browser"}, "tok-7", "tok-7"},
      {"Wayland: a Windows program through its handler",
       "tok-7",
       Command::program(text(windowsProgram)),
       browser,
       "true",
       {"token setup.exe"},
       "tok-7",
       "tok-7"},
      {"Xwayland: asks",
       kStartupId,
       cmd(browser + " %u"),
       browser + " %u",
       "true",
       {"token Fake"},
       kStartupId,
       kStartupId},
      {"Xwayland: says nothing",
       kStartupId,
       cmd(browser + " %u"),
       browser + " %u",
       nullptr,
       {"token Fake"},
       kStartupId,
       kStartupId},
      {"Xwayland: cannot start",
       kStartupId,
       cmd(missing.string() + " %u"),
       missing.string() + " %u",
       "true",
       {"token Fake", std::string("withdraw ") + kStartupId},
       nullptr,
       nullptr},
      {"Xwayland: setup.exe",
       kStartupId,
       setup,
       browser,
       "true",
       {"token browser"},
       kStartupId,
       kStartupId},
      {"Xwayland: a Windows program through its handler",
       kStartupId,
       Command::program(text(windowsProgram)),
       browser,
       nullptr,
       {"token setup.exe"},
       kStartupId,
       kStartupId},
      {"Xwayland: a Windows program with no handler",
       kStartupId,
       Command::program(text(orphan)),
       browser,
       nullptr,
       {"token setup.exe", std::string("withdraw ") + kStartupId},
       nullptr,
       nullptr},
  };
  // The menu's own, consumed by its window: never a child's.
  setenv("DESKTOP_STARTUP_ID", "the-menus-own", 1);
  setenv("XDG_ACTIVATION_TOKEN", "the-menus-own", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out.string() + ".id");
    fs::remove(out.string() + ".token");
    if (!fs::exists(missing)) file(missing, "#!/bin/sh\n");
    // GIO keeps what it read of the desktop for the process's life: each entry in a child.
    const std::string told = inDesktop([&] {
      Announcements desktop;
      desktop.token = c.token ? c.token : "";
      const auto entry = desktopEntry(c.entryExec, c.startupNotify);
      if (!c.childId) fs::remove(missing);  // gone after GIO found it
      std::string log;
      if (!posix::startCommand(c.command, entry.get(), &desktop)) log = "failed;";
      for (const auto& line : desktop.log) log += line + ";";
      return log;
    });
    std::string expected = c.childId ? "" : "failed;";
    for (const auto& line : c.told) expected += line + ";";
    EXPECT_EQ(told, expected);
    if (c.childId) {
      EXPECT_EQ(test_processes::readWhenWritten(fs::path(out.string() + ".id")),
                std::string(c.childId) + "\n");
      EXPECT_EQ(test_processes::readWhenWritten(fs::path(out.string() + ".token")),
                std::string(c.childToken) + "\n");
    }
  }
  unsetenv("DESKTOP_STARTUP_ID");
  unsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(Spawning, ManyStartsLeaveNoZombieAndNoDescriptor) {
  const int opened = ::open("/dev/null", O_RDONLY);
  const int leaked = ::dup2(opened, 7);  // without close-on-exec
  ASSERT_EQ(leaked, 7);
  const fs::path out = dir_ / "out";
  const fs::path prog = recorder(dir_ / "prog", out);
  ASSERT_TRUE(system_.shell(Command::program(text(prog))));
  test_processes::readWhenWritten(out);
  // The shell keeps its script open above 9; nothing below that but 0, 1 and 2 is ours.
  std::istringstream fds(test_processes::readWhenWritten(fs::path(out.string() + ".fds")));
  for (int fd; fds >> fd;) EXPECT_TRUE(fd <= 2 || fd >= 10) << "descriptor " << fd << " leaked";

  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(posix::spawnDetached({"/bin/true"}, "/", false, {}));
  auto children = [] {
    int zombies = 0, alive = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string pid, comm, state;
      long ppid = 0;
      if (!(stat >> pid >> comm >> state >> ppid) || ppid != getpid()) continue;
      (state == "Z" ? zombies : alive)++;
    }
    return zombies + alive;
  };
  int left = -1;
  for (int i = 0; i < 500 && left != 0; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    left = children();
    if (left) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(left, 0);
  // Each child is watched through a descriptor of its own until it is reaped.
  EXPECT_LE(openDescriptors(), before) << "the starts left descriptors open in the menu";
  ::close(leaked);
  ::close(opened);
}

// What a parent may leave the menu: /dev/null open without close-on-exec on 10..1009, 4095 and
// 19999 (and 70000 where the hard limit can be raised above 65536), then the soft limit lowered
// to 16. Empty when done, else why not.
std::string leaveDescriptorsAboveASoftLimitOf16() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "getrlimit failed";
  rlimit raised{70001, std::max<rlim_t>(limit.rlim_max, 70001)};
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) raised = {limit.rlim_max, limit.rlim_max};
  if (raised.rlim_max < 20000 || setrlimit(RLIMIT_NOFILE, &raised) != 0)
    return "cannot raise the descriptor limit to 20000";
  std::vector<int> fds;
  for (int fd = 10; fd <= 1009; ++fd) fds.push_back(fd);
  fds.insert(fds.end(), {4095, 19999});
  if (raised.rlim_max > 70000) fds.push_back(70000);
  const int null = ::open("/dev/null", O_RDONLY);
  for (int fd : fds)
    if (::dup2(null, fd) != fd) return "dup2 to " + std::to_string(fd) + " failed";
  ::close(null);
  const rlimit lowered{16, raised.rlim_max};
  return setrlimit(RLIMIT_NOFILE, &lowered) == 0 ? "" : "cannot lower the soft limit";
}

// close_range answers ENOSYS from here on, as on a kernel before 5.9.
std::string withoutCloseRange() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return std::string("no seccomp filter: ") + std::strerror(errno);
  return "";
}

// An empty /proc from here on, in a mount namespace of this process's own.
std::string withoutProc() {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/proc", "tmpfs", 0, "size=16k") != 0)
    return std::string("cannot hide /proc in a mount namespace: ") + std::strerror(errno);
  return "";
}

// The parameter: whether the kernel's close_range is there (Linux 5.11) or not, as before, where
// the start falls back to /proc's list or to every number below the hard limit.
class Inheriting : public Spawning, public testing::WithParamInterface<bool> {
 protected:
  // The descriptors the probe found open in itself, started in a child that `prepare` made so;
  // empty when it did not start, with the reason as a failure or a skip.
  std::string childDescriptors(const std::function<std::string()>& prepare) {
    const fs::path out = dir_ / "fds";
    const std::string result = inDesktop([&] {
      std::string why = prepare();
      if (!why.empty()) return "skip " + why;
      if (!GetParam() && !(why = withoutCloseRange()).empty()) return why;
      if (!(why = leaveDescriptorsAboveASoftLimitOf16()).empty()) return "skip " + why;
      const auto started = posix::spawnDetached({EVALMENU_FD_PROBE, out.string()}, "/", false, {});
      return started ? std::string("started") : std::string("failed: ") + started.failure().what();
    });
    if (result.rfind("skip ", 0) == 0) {
      skipped_ = result.substr(5);
      return "";
    }
    EXPECT_EQ(result, "started");
    return result == "started" ? test_processes::readWhenWritten(out) : "";
  }
  std::string skipped_;
};

INSTANTIATE_TEST_SUITE_P(Kernel, Inheriting, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& kernel) {
                           return kernel.param ? "WithCloseRange" : "WithoutCloseRange";
                         });

TEST_P(Inheriting, AChildGetsOnlyTheStandardThreeAboveASoftLimitOf16) {
  const std::string fds = childDescriptors([] { return std::string(); });
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  EXPECT_EQ(fds, "0 1 2\n");
}

TEST_P(Inheriting, AChildGetsOnlyTheStandardThreeWithProcHidden) {
  const std::string fds = childDescriptors(withoutProc);
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  EXPECT_EQ(fds, "0 1 2\n");
}

}  // namespace
