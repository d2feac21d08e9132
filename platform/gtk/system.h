// The operating-system services on a GTK desktop: the POSIX ones, with GTK's message box and the
// display's startup notification (X11) or activation token (Wayland).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/design_types.h"
#include "platform/gtk/guards.h"
#include "platform/posix/system.h"

namespace gtk {

class Window;

class System final : public posix::System, private posix::StartupNotifier {
 public:
  explicit System(const platform::FormDesign& design);
  // The visible menu window, which owns the message box.
  void setOwner(Window* owner) { owner_ = owner; }

  // Modal over the menu, so the handler waits here until it is dismissed. The menu is held
  // meanwhile, and has the keyboard focus again afterwards.
  platform::Status msgBox(std::u16string_view prompt) override;

  // Finds the box's fonts before a box is needed: pango looks a font up in a thread of its own the
  // first time, and where no thread can be made (the process limit) GLib ends the program. Run
  // after the first frame, with the owner set.
  void prepareBox();

 private:
  WidgetPtr makeBox(std::u16string_view prompt, GtkWindow* parent);
  platform::Status showBox(std::u16string_view prompt);
  std::string announce(GAppInfo* entry) override;
  void withdraw(const std::string& id) override;
  std::string activationToken(GAppInfo* entry) override;

  const platform::FormDesign& design_;
  Window* owner_ = nullptr;
  GObjectPtr<GdkAppLaunchContext> launch_;  // of the last announcement
};

}  // namespace gtk
