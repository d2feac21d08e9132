// RAII owners for the GTK, GDK, cairo and Pango handles the back-end keeps.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/posix/glib_guards.h"

namespace gtk {

using posix::GObjectPtr;

struct CairoDeleter {
  void operator()(cairo_t* p) const { cairo_destroy(p); }
};
struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
};
struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* p) const { pango_font_description_free(p); }
};
struct AttrListDeleter {
  void operator()(PangoAttrList* p) const { pango_attr_list_unref(p); }
};
struct WidgetDeleter {  // a toplevel we created and still own
  void operator()(GtkWidget* p) const { gtk_widget_destroy(p); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
using AttrListPtr = std::unique_ptr<PangoAttrList, AttrListDeleter>;
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDeleter>;

}  // namespace gtk
