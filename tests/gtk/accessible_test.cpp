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
#include "program/build.h"
#include "program/form1_design.h"
#include "tests/must.h"
#include "tests/processes.h"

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
  platform::Runtime runtime(program::kForm1, 96);
  program::build(runtime);
  Clicks clicks;
  runtime.setEvents(&clicks);
  std::optional<gtk::Window> window;
  window.emplace(runtime);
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
    EXPECT_STREQ(atk_object_get_name(child), narrow(program::kPrompts[i].caption).c_str());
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
  // The action returns at once; the click runs from the main loop, once for a burst of them.
  AtkObject* install = atk_object_ref_accessible_child(canvas, 2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(atk_action_do_action(ATK_ACTION(install), 0));
  EXPECT_TRUE(clicks.clicked.empty());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(clicks.clicked, std::vector<int>{2});

  // A box holds the form: the box's own loop would run a queued click.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(install), 0));
  runtime.setHeld(true);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  runtime.setHeld(false);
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
  platform::Runtime runtime(program::kForm1, 96);
  program::build(runtime);
  Clicks clicks;
  runtime.setEvents(&clicks);
  must(runtime.canvas().setImage1Width(must(runtime.canvas().scaleWidth())));
  must(runtime.canvas().setImage1Height(must(runtime.canvas().scaleHeight())));
  gtk::Window window(runtime);
  window.show();
  AtkObject* canvas = canvasOf(window.toplevel());
  ASSERT_TRUE(canvas);
  for (const auto& entry : runtime.accessibility().entries()) {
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

struct StateEvents {
  std::vector<std::string> changes;  // "entry name: state on|off"
  static void record(AtkObject* object, const gchar* state, gboolean on, gpointer self) {
    static_cast<StateEvents*>(self)->changes.push_back(std::string(atk_object_get_name(object)) +
                                                       ": " + state + (on ? " on" : " off"));
  }
};

bool has(AtkObject* object, AtkStateType state) {
  AtkStateSet* states = atk_object_ref_state_set(object);
  const bool on = atk_state_set_contains_state(states, state);
  g_object_unref(states);
  return on;
}

// What the form decides, as ATK states and state changes: the entries focusable, the one focused
// entry, never the canvas too, though it holds the toolkit's focus; unavailable under a box.
TEST(Accessible, TheEntriesStatesAreTheFormsAndEveryChangeIsTold) {
  platform::Runtime runtime(program::kForm1, 96);
  program::build(runtime);
  Clicks clicks;
  runtime.setEvents(&clicks);
  gtk::Window window(runtime);
  window.show();
  // No window manager here: presenting sets the X focus itself.
  gtk_window_present(window.toplevel());
  for (int i = 0; i < 200 && !runtime.keyboard().windowFocused(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  ASSERT_TRUE(runtime.keyboard().windowFocused()) << "the window never got the keyboard focus";
  AtkObject* canvas = canvasOf(window.toplevel());
  ASSERT_TRUE(canvas);
  std::vector<AtkObject*> entries;
  StateEvents events;
  for (int i = 0; i < 5; ++i) {
    entries.push_back(atk_object_ref_accessible_child(canvas, i));
    g_signal_connect(entries.back(), "state-change", G_CALLBACK(StateEvents::record), &events);
  }
  auto all = [&](AtkStateType state) {
    std::vector<bool> on(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) on[i] = has(entries[i], state);
    return on;
  };
  const std::vector<bool> none(5, false), every(5, true);
  for (AtkStateType state : {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED})
    EXPECT_EQ(all(state), every) << state;

  runtime.keyboard().setAccess(true);  // the first entry takes the focus
  EXPECT_EQ(all(ATK_STATE_FOCUSABLE), every);
  EXPECT_EQ(all(ATK_STATE_FOCUSED), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_TRUE(gtk_widget_has_focus(gtk_accessible_get_widget(GTK_ACCESSIBLE(canvas))));
  EXPECT_FALSE(has(canvas, ATK_STATE_FOCUSED));
  runtime.keyboard().keyPressed(platform::Key::Next);
  runtime.keyboard().keyPressed(platform::Key::Last);
  EXPECT_EQ(all(ATK_STATE_FOCUSED), (std::vector<bool>{false, false, false, false, true}));
  {
    const platform::Hold hold(&runtime);  // a message box
    EXPECT_EQ(all(ATK_STATE_ENABLED), none);
    EXPECT_EQ(all(ATK_STATE_SENSITIVE), none);
  }
  EXPECT_EQ(all(ATK_STATE_ENABLED), every);
  runtime.keyboard().setWindowFocused(false);  // as the box took the keyboard
  EXPECT_EQ(all(ATK_STATE_FOCUSED), none);
  runtime.keyboard().setWindowFocused(true);  // and gave it back
  runtime.keyboard().setAccess(false);
  EXPECT_EQ(all(ATK_STATE_FOCUSABLE), none);
  EXPECT_EQ(all(ATK_STATE_FOCUSED), none);

  const std::vector<std::string> focusable = {
      "Product Info: focusable on", "ZEPA's Website: focusable on",
      "Install the Eval: focusable on", "What's New!: focusable on", "Exit: focusable on"};
  std::vector<std::string> wanted = focusable;
  for (const char* change :
       {"Product Info: focused on", "Product Info: focused off", "ZEPA's Website: focused on",
        "ZEPA's Website: focused off", "Exit: focused on"})
    wanted.push_back(change);
  for (const char* on : {" off", " on"})
    for (const char* entry :
         {"Product Info", "ZEPA's Website", "Install the Eval", "What's New!", "Exit"})
      for (const char* state : {": enabled", ": sensitive"})
        wanted.push_back(std::string(entry) + state + on);
  for (const char* change : {"Exit: focused off", "Exit: focused on", "Exit: focused off"})
    wanted.push_back(change);
  for (std::string change : focusable)
    wanted.push_back(change.replace(change.size() - 2, 2, "off"));
  EXPECT_EQ(events.changes, wanted);
  EXPECT_TRUE(clicks.clicked.empty());
  for (AtkObject* entry : entries) {
    g_signal_handlers_disconnect_by_data(entry, &events);
    g_object_unref(entry);
  }
  g_object_unref(canvas);
}

}  // namespace
