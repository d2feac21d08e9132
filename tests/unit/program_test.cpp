// The program's whole life on the recording back-end: Form1 built and loaded, then shown, then
// its events until the loop returns, with no display.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fake/fake.h"
#include "program/program.h"

namespace {

std::ptrdiff_t at(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) - log.begin();
}

TEST(Program, LoadsThenShowsThenRunsTheUsersEvents) {
  fake::Backend backend;
  backend.fakeSystem.registryValue = "\"C:\\Web\\Viewer.exe\" %1";
  backend.exitStatus = 3;
  program::Program program(backend);
  EXPECT_TRUE(backend.recorder.log.empty()) << "something ran before the program did";

  backend.whileRunning = [&](platform::Runtime& runtime) {
    EXPECT_EQ(&runtime, &program.runtime());
    runtime.canvas().pointerMoved(300, 210, 0, 0);  // onto "What's New!"
    runtime.canvas().buttonPressed(300, 210, platform::kLeftButton, false);
    runtime.canvas().buttonReleased(300, 210, platform::kLeftButton);
  };
  EXPECT_EQ(program.run(), 3);  // the loop's status is the program's

  const auto& log = backend.recorder.log;
  // The handlers reach the form itself here; the services are logged.
  const auto load = at(log, "CurDir"), show = at(log, "Show"), run = at(log, "Run"),
             start = at(log, "Shell c:\\web\\viewer.exe file://D:\\new.htm");
  ASSERT_LT(start, static_cast<std::ptrdiff_t>(log.size()));
  EXPECT_EQ(load, 0);
  EXPECT_EQ(log[static_cast<std::size_t>(show) - 1], "FromAnsi");  // the load's last step
  EXPECT_EQ(run, show + 1);
  EXPECT_LT(run, start);
  EXPECT_EQ(backend.surface.watchesStarted, 1);  // once the window is up
  EXPECT_EQ(program.module1().sBrowser, u"c:\\web\\viewer.exe");
  EXPECT_EQ(program.runtime().canvas().imageRect(),
            (platform::PixelRect{0, 0, 441, 353}));  // fitted
  // The shown window got the pointer and the repaint of the entry turned blue.
  EXPECT_EQ(backend.surface.cursors.front(), platform::Cursor::Hand);
  EXPECT_NE(std::find(backend.surface.invalidated.begin(), backend.surface.invalidated.end(),
                      platform::PixelRect{256, 200, 185, 25}),
            backend.surface.invalidated.end());
}

}  // namespace
