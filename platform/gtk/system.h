// The operating-system services on a GTK desktop: the POSIX ones, with GTK's message box and the
// display's startup notification.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/design_types.h"
#include "platform/gtk/guards.h"
#include "platform/posix/system.h"

namespace gtk {

class System final : public posix::System, private posix::StartupNotifier {
 public:
  explicit System(const platform::FormDesign& design);
  // The visible menu window, which owns the message box.
  void setOwner(GtkWindow* owner) { owner_ = owner; }

  // Modal over the menu, so the handler waits here until it is dismissed.
  void msgBox(std::u16string_view prompt) override;

 private:
  std::string announce(GAppInfo* entry) override;
  void withdraw(const std::string& id) override;

  const platform::FormDesign& design_;
  GtkWindow* owner_ = nullptr;
  GObjectPtr<GdkAppLaunchContext> launch_;  // of the last announcement
};

}  // namespace gtk
