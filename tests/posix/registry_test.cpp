// The registry stand-in: the desktop's default http handler, found by GIO in private folders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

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

// The menu looks the handler up ahead, on a thread of its own, while the toolkit starts: the
// registry read takes that answer, and a read that comes before it is in waits for it.
struct AheadSystem final : posix::System {
  using posix::System::lookUpAhead;
  platform::Status msgBox(std::u16string_view) override { return {}; }
};

TEST_F(Registry, AReadBeforeTheLookupAheadIsDoneWaitsForItsAnswer) {
  registerHandler("/bin/true --ahead %u");
  const std::string answer = inDesktop([] {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> lookups = 0;
    AheadSystem system;
    system.lookUpAhead([released, &lookups] {
      released.wait();
      ++lookups;
      return posix::defaultHttpHandler();
    });
    std::atomic<bool> read = false;
    std::string buffer(256, ' ');
    std::int32_t result = -1;
    std::thread reader([&] {
      result = system.regQueryValueA(platform::RootKey::ClassesRoot, "http\\shell\\open\\command",
                                     buffer);
      read = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool readEarly = read;
    release.set_value();
    reader.join();
    return std::string(readEarly ? "early " : "waited ") + std::to_string(result) + " " +
           std::to_string(lookups) + " " + buffer.substr(0, buffer.find('\0'));
  });
  EXPECT_EQ(answer, "waited 0 1 /bin/true --ahead %u");
}

}  // namespace
