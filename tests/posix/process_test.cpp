// Starting programs without a shell: failures are reported at once, arguments arrive unchanged,
// and no start leaves a zombie or a descriptor behind.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/failure.h"
#include "platform/posix/system.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;
using platform::Command;

struct TestSystem final : posix::System {
  void msgBox(std::u16string_view) override {}
};

class Spawning : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("evalmenu-spawn-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const fs::path& path, const std::string& content, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    return path;
  }

  // A program that writes its name, argument count, its arguments one per line, and its working
  // directory to `out`, and its open descriptors to `out`.fds.
  fs::path recorder(const fs::path& path, const fs::path& out) {
    return file(
        path,
        "#!/bin/sh\n{ printf '%s\\n' \"$0\" $#; for a; do printf '%s\\n' \"$a\"; done; } > '" +
            out.string() + "'\npwd >> '" + out.string() + "'\nls /proc/$$/fd >> '" + out.string() +
            ".fds'\n");
  }

  static std::string waitFor(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::u16string text(const fs::path& p) {
    return platform::utf::fromBytesEscaped(p.string());
  }

  fs::path dir_;
  TestSystem system_;
};

TEST_F(Spawning, FilesTheKernelCannotRunFailAtOnce) {
  const fs::path missing = dir_ / "missing" / "setup.exe";
  const fs::path plain = file(dir_ / "plain" / "setup.exe", "#!/bin/sh\necho hi\n", false);
  const fs::path pe = file(dir_ / "pe" / "setup.exe", std::string("MZ\x90\0\3\0\0\0", 8) + "PE");
  const fs::path script = file(dir_ / "script" / "setup.exe", "echo started > started\n");
  for (const auto& path : {missing, plain, pe, script, dir_})
    EXPECT_THROW(system_.shell(Command::program(text(path))), platform::Failure) << path;
  EXPECT_FALSE(fs::exists(dir_ / "script" / "started"));
  EXPECT_THROW(system_.shell(Command()), platform::Failure);
  EXPECT_THROW(system_.shell(Command::browser(u"", u"http://x")), platform::Failure);
  EXPECT_THROW(system_.shell(Command::browser(u"no-such-browser-here %u", u"http://x")),
               platform::Failure);
}

TEST_F(Spawning, AProgramInAnOddlyNamedFolderGetsItsPathAsOneWordAndStartsInIt) {
  const fs::path folder = dir_ / "-n a b\"c'd $(touch PWNED);#x" / "\xff\xfe disc";
  const fs::path out = dir_ / "out";
  const fs::path setup = recorder(folder / "setup.exe", out);
  system_.shell(Command::program(text(setup)));
  const std::string got = waitFor(out);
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
  system_.shell(Command::browser(platform::utf::fromUtf8(exec), platform::utf::fromUtf8(url)));
  EXPECT_EQ(waitFor(out),
            browser.string() + "\n2\n--new-window\n" + url + "\n" + g_get_home_dir() + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
}

TEST_F(Spawning, ManyStartsLeaveNoZombieAndNoDescriptor) {
  const int opened = ::open("/dev/null", O_RDONLY);
  const int leaked = ::dup2(opened, 7);  // without close-on-exec
  ASSERT_EQ(leaked, 7);
  const fs::path out = dir_ / "out";
  const fs::path prog = recorder(dir_ / "prog", out);
  system_.shell(Command::program(text(prog)));
  waitFor(out);
  // The shell keeps its script open above 9; nothing below that but 0, 1 and 2 is ours.
  std::istringstream fds(waitFor(fs::path(out.string() + ".fds")));
  for (int fd; fds >> fd;) EXPECT_TRUE(fd <= 2 || fd >= 10) << "descriptor " << fd << " leaked";

  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  for (int i = 0; i < 200; ++i) posix::spawnDetached({"/bin/true"}, "/", false, {});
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

}  // namespace
