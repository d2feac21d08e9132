// RAII owners for GLib and GObject handles.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace posix {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// Frees the strings and then the array, so the array must end in a null pointer.
struct GStrvDeleter {
  void operator()(gchar** p) const { g_strfreev(p); }
};
// Gives up one reference, so the pointer must hold one of its own; a borrowed object has to be
// referenced first.
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GVariantDeleter {
  void operator()(GVariant* p) const { g_variant_unref(p); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// For out-parameters: `GErrorOut error; f(..., error.out());`
class GErrorOut {
 public:
  // GLib wants the pointer null on entry, so use a fresh object for each call that may fail.
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ ? raw_->message : ""; }
  const GError* get() const { return raw_; }
  ~GErrorOut() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

}  // namespace posix
