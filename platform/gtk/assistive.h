// Whether assistive technology is in use on this desktop: AT-SPI's org.a11y.Status properties
// IsEnabled (a screen reader sets it as it starts) and ScreenReaderEnabled (the desktop's switch),
// on the session's accessibility bus, read once and then followed.
#pragma once

#include <gio/gio.h>

#include <functional>

#include "platform/gtk/guards.h"

namespace gtk {

class AssistiveWatch {
 public:
  // `changed` is called on the main loop with the current answer: once it is known, then on
  // every change. Nothing blocks: the bus is reached asynchronously.
  explicit AssistiveWatch(std::function<void(bool inUse)> changed);
  AssistiveWatch(const AssistiveWatch&) = delete;
  AssistiveWatch& operator=(const AssistiveWatch&) = delete;
  ~AssistiveWatch();

 private:
  static void onProxy(GObject*, GAsyncResult* result, gpointer self);
  static void onProperties(GDBusProxy*, GVariant*, GStrv, gpointer self);
  void update();

  std::function<void(bool)> changed_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusProxy> proxy_;
  bool known_ = false, inUse_ = false;
};

}  // namespace gtk
