// The registry stand-in: the desktop's default http handler, found by GIO in private folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/posix/system.h"

namespace {

namespace fs = std::filesystem;

struct Answer {
  std::int32_t result;
  std::string buffer;  // all 256 bytes
};

// GIO reads its folders once per process, so each setting is looked up in a child of its own.
class PrivateDesktop : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("evalmenu-xdg-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"config", "data/applications", "sysconfig", "sysdata"})
      fs::create_directories(root_ / d);
  }
  void TearDown() override { fs::remove_all(root_); }

  void registerHandler(const std::string& exec) {
    std::ofstream(root_ / "data/applications/fakebrowser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake\nExec=" << exec
        << "\nMimeType=x-scheme-handler/http;\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=fakebrowser.desktop\n";
  }

  Answer query(const char* subKey = "http\\shell\\open\\command") {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
      setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      setenv("XDG_CONFIG_DIRS", (root_ / "sysconfig").c_str(), 1);
      setenv("XDG_DATA_DIRS", (root_ / "sysdata").c_str(), 1);
      unsetenv("XDG_CURRENT_DESKTOP");
      std::string buffer(256, ' ');
      std::int32_t size = 256;
      const std::int32_t result =
          posix::queryBrowserCommand(platform::RootKey::ClassesRoot, subKey, buffer.data(), size);
      (void)!write(pipeFds[1], &result, sizeof result);
      (void)!write(pipeFds[1], buffer.data(), buffer.size());
      _exit(0);
    }
    close(pipeFds[1]);
    Answer answer{-1, std::string(256, '?')};
    EXPECT_EQ(read(pipeFds[0], &answer.result, sizeof answer.result), 4);
    EXPECT_EQ(read(pipeFds[0], answer.buffer.data(), 256), 256);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return answer;
  }

  fs::path root_;
};

TEST_F(PrivateDesktop, TheDefaultHandlersExecLineIsTheValue) {
  registerHandler("env FOO=bar /bin/true --flag %u");
  const Answer a = query();
  EXPECT_EQ(a.result, 0);
  const std::string expected = "env FOO=bar /bin/true --flag %u";
  EXPECT_EQ(a.buffer.substr(0, expected.size() + 1), expected + '\0');
  EXPECT_EQ(a.buffer.substr(expected.size() + 1), std::string(256 - expected.size() - 1, ' '));
}

TEST_F(PrivateDesktop, NoHandlerOrAnotherKeyIsNotFound) {
  EXPECT_EQ(query().result, 2);
  registerHandler("/bin/true %u");
  EXPECT_EQ(query("ftp\\shell\\open\\command").result, 2);
  EXPECT_EQ(query("HTTP\\Shell\\Open\\Command").result, 0);  // key names ignore case
}

TEST_F(PrivateDesktop, AValueThatDoesNotFitIsMoreData) {
  const std::string fits = "/bin/true " + std::string(245, 'x');  // 255 bytes and the NUL
  registerHandler(fits);
  Answer a = query();
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.buffer, fits + '\0');
  for (std::size_t length : {256, 300}) {
    registerHandler("/bin/true " + std::string(length - 10, 'x'));
    a = query();
    EXPECT_EQ(a.result, 234) << length;
    EXPECT_EQ(a.buffer, std::string(256, ' ')) << length;  // untouched
  }
}

}  // namespace
