// A thread of GLib's, owned and joined by its guard. Not std::thread: that one alone would load
// the C++ runtime's shared library into the menu, about 1 MB of resident pages.
#pragma once

#include <glib.h>

#include <utility>

namespace posix {

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  // Runs (owner->*Run)() on a thread of its own. Where no thread can be made, nothing runs and
  // the guard stays empty, so the caller does the work itself.
  template <auto Run, class Owner>
  void start(const char* name, Owner* owner) {
    join();
    thread_ = g_thread_try_new(
        name,
        [](gpointer self) -> gpointer {
          (static_cast<Owner*>(self)->*Run)();
          return nullptr;
        },
        owner, nullptr);
  }

  bool joinable() const { return thread_ != nullptr; }
  void join() {
    if (thread_) g_thread_join(std::exchange(thread_, nullptr));
  }

 private:
  GThread* thread_ = nullptr;
};

}  // namespace posix
