// What a start gets on an X display, on a private Xvfb: under Xwayland (WAYLAND_DISPLAY set
// beside it) every start gets the click's startup ID under both names, which the compositor
// takes as its activation token; on plain X11 a start that no desktop entry announces gets none.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gtk/system.h"
#include "platform/utf.h"
#include "program/form1_design.h"
#include "tests/processes.h"

namespace {

namespace fs = std::filesystem;

class Display : public testing::Environment {
 public:
  void SetUp() override {
    xvfb_.emplace();
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus: none is needed here
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override { xvfb_.reset(); }

 private:
  std::optional<test_processes::Xvfb> xvfb_;
};

const auto* const kDisplay = testing::AddGlobalTestEnvironment(new Display);

TEST(StartupIds, UnderXwaylandEveryStartGetsTheClicksStartupIdUnderBothNames) {
  const fs::path folder = fs::temp_directory_path() / ("evalmenu-ids-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path out = folder / "out";
  // Records its startup ID and activation token, one per line ("none" where unset).
  const fs::path program = folder / "setup.exe";
  std::ofstream(program) << "#!/bin/sh\necho \"${DESKTOP_STARTUP_ID-none}\" > '" << out.string()
                         << ".tmp'\necho \"${XDG_ACTIVATION_TOKEN-none}\" >> '" << out.string()
                         << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  fs::permissions(program, fs::perms(0755));
  const std::u16string path = platform::utf::fromBytesEscaped(program.string());
  struct Case {
    const char* what;
    const char* wayland;  // WAYLAND_DISPLAY, or unset
    platform::Command command;
    bool announced;
  };
  const Case cases[] = {
      {"X11: setup.exe", nullptr, platform::Command::program(path), false},
      {"X11: a browser no entry announces", nullptr,
       platform::Command::browser(path, u"http://www.example.com"), false},
      {"X11 with an empty WAYLAND_DISPLAY", "", platform::Command::program(path), false},
      {"Xwayland: setup.exe", "wayland-0", platform::Command::program(path), true},
      {"Xwayland: a browser no entry announces", "wayland-0",
       platform::Command::browser(path, u"http://www.example.com"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out);
    if (c.wayland)
      setenv("WAYLAND_DISPLAY", c.wayland, 1);
    else
      unsetenv("WAYLAND_DISPLAY");
    gtk::System system(program::kForm1);
    ASSERT_TRUE(system.shell(c.command));
    const std::string got = test_processes::readWhenWritten(out);
    std::istringstream lines(got);
    std::string id, token;
    std::getline(lines, id);
    std::getline(lines, token);
    if (c.announced) {
      // GDK's X11 startup ID, with the X server time of the event that asked for the start.
      EXPECT_TRUE(std::regex_match(id, std::regex(".+_TIME[0-9]+"))) << got;
      EXPECT_EQ(token, id);
    } else {
      EXPECT_EQ(got, "none\nnone\n");
    }
  }
  unsetenv("WAYLAND_DISPLAY");
  fs::remove_all(folder);
}

}  // namespace
