// GTK's accessibility bridge, which puts the program on the accessibility bus. gtk_init would
// start it: round trips to the session bus, or where there is none a display connection of its
// own and a dbus-launch, all before the first frame. Where the desktop says that no assistive
// technology is in use, it starts once the first frame is up; wherever that is not known (it is
// in use, the answer is late or fails), it starts before the window is made, as GTK starts it,
// so that a screen reader hears the window become active.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/gtk/guards.h"
#include "platform/posix/thread.h"

namespace gtk {

class Bridge {
 public:
  // Before gtk_init and before any other thread: GTK is told to leave the bridge, and the
  // session bus is asked, on a thread, whether assistive technology is in use. A user's own
  // NO_AT_BRIDGE is left as it is, and nothing else is done then.
  Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Right after gtk_init: the environment as it was; the bridge now, unless no assistive
  // technology is known to be in use.
  void toolkitStarted();
  // Once the first frame is up: the bridge, if it was left until then.
  void firstFrameShown();

 private:
  enum class Answer { Pending, NotInUse, Doubt };

  void ask();  // on the thread
  void answer(Answer value);
  Answer awaitAnswer();
  void start();

  bool heldBack_ = false;  // NO_AT_BRIDGE set by us, until gtk_init is done
  bool deferred_ = false;  // the bridge left until the first frame
  std::string address_;    // the session bus's, where one is set up
  GObjectPtr<GCancellable> cancellable_;
  GMutex lock_;
  GCond answered_;
  Answer answer_ = Answer::Pending;  // under lock_
  posix::Thread thread_;             // last: joined before the rest goes
};

}  // namespace gtk
