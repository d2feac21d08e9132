// The button layout of the title bar the toolkit draws: the desktop's, less minimize and maximize.
#include <gtest/gtest.h>

#include "platform/gtk/frame.h"

namespace {

TEST(Frame, TheLayoutKeepsEveryButtonButMinimizeAndMaximizeOnItsSide) {
  const struct {
    const char* layout;
    const char* kept;
  } cases[] = {
      {"menu:minimize,maximize,close", "menu:close"},  // GTK's own default
      {"appmenu:close", "appmenu:close"},              // GNOME's
      {"close,minimize,maximize:", "close:"},          // buttons on the left
      {"icon,minimize:maximize,close", "icon:close"},
      {"maximize,close,minimize:menu", "close:menu"},
      {":minimize,maximize", ":"},  // no close box is the desktop's choice
      {"minimize", ""},
      {"", ""},
      {"menu,,close", "menu,close"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gtk::withoutMinimizeAndMaximize(c.layout), c.kept) << c.layout;
}

}  // namespace
