// The registry stand-in: the desktop's default http handler, found by GIO in private folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/posix/system.h"
#include "private_desktop.h"

namespace {

struct Answer {
  std::int32_t result;
  std::string buffer;  // all of it: 256 bytes, or a longer value and its NUL
};

class Registry : public PrivateDesktop {
 protected:
  void registerHandler(const std::string& exec) {
    registerDefault("x-scheme-handler/http", "fakebrowser", exec);
  }

  Answer query(const char* subKey = "http\\shell\\open\\command") {
    const std::string raw = inDesktop([&] {
      std::string buffer(256, ' ');
      const std::int32_t result =
          posix::queryBrowserCommand(platform::RootKey::ClassesRoot, subKey, buffer);
      return std::string(reinterpret_cast<const char*>(&result), sizeof result) + buffer;
    });
    Answer answer{-1, {}};
    EXPECT_GE(raw.size(), sizeof answer.result + 256);
    if (raw.size() < sizeof answer.result + 256) return answer;
    std::memcpy(&answer.result, raw.data(), sizeof answer.result);
    answer.buffer = raw.substr(sizeof answer.result);
    return answer;
  }
};

TEST_F(Registry, TheDefaultHandlersExecLineIsTheValue) {
  registerHandler("env FOO=bar /bin/true --flag %u");
  const Answer a = query();
  EXPECT_EQ(a.result, 0);
  const std::string expected = "env FOO=bar /bin/true --flag %u";
  EXPECT_EQ(a.buffer.substr(0, expected.size() + 1), expected + '\0');
  EXPECT_EQ(a.buffer.substr(expected.size() + 1), std::string(256 - expected.size() - 1, ' '));
}

TEST_F(Registry, NoHandlerOrAnotherKeyIsNotFound) {
  EXPECT_EQ(query().result, 2);
  registerHandler("/bin/true %u");
  EXPECT_EQ(query("ftp\\shell\\open\\command").result, 2);
  EXPECT_EQ(query("HTTP\\Shell\\Open\\Command").result, 0);  // key names ignore case
}

TEST_F(Registry, ALineOfAnyLengthIsReadWhole) {
  const std::string fits = "/bin/true " + std::string(245, 'x');  // 255 bytes and the NUL
  registerHandler(fits);
  Answer a = query();
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.buffer, fits + '\0');
  for (std::size_t length : {256, 300, 5000}) {
    const std::string line = "/bin/true " + std::string(length - 10, 'x');
    registerHandler(line);
    a = query();
    EXPECT_EQ(a.result, 0) << length;
    EXPECT_EQ(a.buffer, line + '\0') << length;  // lengthened to the line, no blank behind
  }
}

}  // namespace
