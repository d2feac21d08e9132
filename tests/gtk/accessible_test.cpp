// The window's ATK tree, built from the design through the run time, on a private Xvfb display:
// five children in the tab sequence, an entry's action runs the click path, and nothing of it
// outlives the window (the sanitizer build checks for leaks).
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/window.h"
#include "platform/runtime.h"
#include "tests/processes.h"
#include "window/builder.h"
#include "window/design.h"

namespace {

// Xvfb on a display of its own for the whole test program.
class Display : public testing::Environment {
 public:
  void SetUp() override {
    xvfb_.emplace();
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    setenv("NO_AT_BRIDGE", "1", 1);  // the ATK objects without a bus to carry them
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override { xvfb_.reset(); }

 private:
  std::optional<test_processes::Xvfb> xvfb_;
};

const auto* const kDisplay = testing::AddGlobalTestEnvironment(new Display);

struct Clicks final : platform::FormEvents {
  std::vector<int> clicked;
  void Form_Load() override {}
  void lblPrompt_Click(std::int16_t Index) override { clicked.push_back(Index); }
  void lblPrompt_MouseMove(std::int16_t, std::int16_t, std::int16_t, float, float) override {}
  void Image1_MouseMove(std::int16_t, std::int16_t, float, float) override {}
};

// The canvas: the one child of the window's own accessible object.
AtkObject* canvasOf(GtkWindow* window) {
  AtkObject* frame = gtk_widget_get_accessible(GTK_WIDGET(window));
  return frame && atk_object_get_n_accessible_children(frame) == 1
             ? atk_object_ref_accessible_child(frame, 0)
             : nullptr;
}

std::string narrow(std::u16string_view text) {
  return std::string(text.begin(), text.end());  // the captions are ASCII
}

TEST(Accessible, TheCanvasListsTheEntriesWithTheirActionButNotThePicture) {
  platform::Form form(window::kForm1, 96);
  window::build(form);
  Clicks clicks;
  form.setEvents(&clicks);
  std::optional<gtk::Window> window;
  window.emplace(form);
  window->show();
  AtkObject* canvas = canvasOf(window->toplevel());
  ASSERT_TRUE(canvas);
  EXPECT_STREQ(atk_object_get_name(canvas), "Welcome to PIXAVERA Eval CD-Rom");
  ASSERT_EQ(atk_object_get_n_accessible_children(canvas), 5);
  const AtkRole roles[] = {ATK_ROLE_LINK, ATK_ROLE_LINK, ATK_ROLE_PUSH_BUTTON, ATK_ROLE_LINK,
                           ATK_ROLE_PUSH_BUTTON};
  for (int i = 0; i < 5; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(canvas, i);
    ASSERT_TRUE(child);
    EXPECT_EQ(atk_object_get_role(child), roles[i]) << i;
    EXPECT_EQ(atk_object_get_index_in_parent(child), i);
    EXPECT_EQ(atk_object_get_parent(child), canvas);
    EXPECT_STREQ(atk_object_get_name(child), narrow(window::kPrompts[i].caption).c_str());
    ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(child)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(child), 0), "click");
    AtkStateSet* states = atk_object_ref_state_set(child);
    for (AtkStateType state :
         {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE})
      EXPECT_TRUE(atk_state_set_contains_state(states, state)) << i << " " << state;
    EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_FOCUSABLE)) << i;
    g_object_unref(states);
    g_object_unref(child);
  }
  // The action returns at once; the click runs from the main loop.
  AtkObject* install = atk_object_ref_accessible_child(canvas, 2);
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(install), 0));
  EXPECT_TRUE(clicks.clicked.empty());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(clicks.clicked, std::vector<int>{2});

  // A box holds the form: the box's own loop would run a queued click.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(install), 0));
  form.setHeld(true);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  form.setHeld(false);
  EXPECT_EQ(clicks.clicked, std::vector<int>{2});

  // One the assistive technology still holds after the window has gone does nothing.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(install), 0));
  window.reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(clicks.clicked, std::vector<int>{2});
  AtkStateSet* states = atk_object_ref_state_set(install);
  EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
  g_object_unref(states);
  g_object_unref(install);
  g_object_unref(canvas);
}

// The entry under a point, as the mouse would reach it: never the picture beneath.
TEST(Accessible, HitTestingFindsTheEntryAboveThePicture) {
  platform::Form form(window::kForm1, 96);
  window::build(form);
  Clicks clicks;
  form.setEvents(&clicks);
  form.setImage1Width(form.scaleWidth());
  form.setImage1Height(form.scaleHeight());
  gtk::Window window(form);
  window.show();
  AtkObject* canvas = canvasOf(window.toplevel());
  ASSERT_TRUE(canvas);
  for (const auto& entry : form.accessibles()) {
    const int x = entry.rect.x + entry.rect.width / 2, y = entry.rect.y + entry.rect.height / 2;
    AtkObject* hit =
        atk_component_ref_accessible_at_point(ATK_COMPONENT(canvas), x, y, ATK_XY_PARENT);
    ASSERT_TRUE(hit) << entry.index;
    EXPECT_STREQ(atk_object_get_name(hit), narrow(entry.name).c_str());
    g_object_unref(hit);
  }
  // The band between two entries, and the left of the window: the picture, which is not listed.
  for (auto [x, y] : {std::pair{300, 110}, {20, 20}})
    EXPECT_EQ(atk_component_ref_accessible_at_point(ATK_COMPONENT(canvas), x, y, ATK_XY_PARENT),
              nullptr)
        << x << "," << y;
  g_object_unref(canvas);
}

struct FocusEvents {
  std::vector<std::pair<std::string, bool>> changes;  // entry name, focused
  static void record(AtkObject* object, const gchar* state, gboolean on, gpointer self) {
    if (std::string(state) == "focused")
      static_cast<FocusEvents*>(self)->changes.emplace_back(atk_object_get_name(object), on);
  }
};

TEST(Accessible, WithKeyboardAccessTheFocusedEntryIsFocusedAndEveryMoveIsTold) {
  platform::Form form(window::kForm1, 96);
  window::build(form);
  Clicks clicks;
  form.setEvents(&clicks);
  gtk::Window window(form);
  window.show();
  AtkObject* canvas = canvasOf(window.toplevel());
  ASSERT_TRUE(canvas);
  std::vector<AtkObject*> entries;
  FocusEvents events;
  for (int i = 0; i < 5; ++i) {
    entries.push_back(atk_object_ref_accessible_child(canvas, i));
    g_signal_connect(entries.back(), "state-change", G_CALLBACK(FocusEvents::record), &events);
  }
  auto has = [&](int i, AtkStateType state) {
    AtkStateSet* states = atk_object_ref_state_set(entries[static_cast<std::size_t>(i)]);
    const bool on = atk_state_set_contains_state(states, state);
    g_object_unref(states);
    return on;
  };

  form.setKeyboardAccess(true);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(has(i, ATK_STATE_FOCUSABLE)) << i;
  form.keyPressed(platform::Key::Next);
  form.keyPressed(platform::Key::Next);
  form.keyPressed(platform::Key::Last);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(has(i, ATK_STATE_FOCUSED), i == 4) << i;
  using Change = std::pair<std::string, bool>;
  EXPECT_EQ(events.changes, (std::vector<Change>{{"Product Info", true},
                                                 {"Product Info", false},
                                                 {"ZEPA's Website", true},
                                                 {"ZEPA's Website", false},
                                                 {"Exit", true}}));
  form.setKeyboardAccess(false);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(has(i, ATK_STATE_FOCUSABLE)) << i;
    EXPECT_FALSE(has(i, ATK_STATE_FOCUSED)) << i;
  }
  for (AtkObject* entry : entries) {
    g_signal_handlers_disconnect_by_data(entry, &events);
    g_object_unref(entry);
  }
  g_object_unref(canvas);
}

}  // namespace
