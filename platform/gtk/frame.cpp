#include "platform/gtk/frame.h"

#include "platform/gtk/guards.h"

namespace gtk {

std::string withoutMinimizeAndMaximize(std::string_view layout) {
  std::string kept;
  bool firstOfSide = true;
  while (true) {
    const auto end = layout.find_first_of(",:");
    const std::string_view item = layout.substr(0, end);
    if (item != "minimize" && item != "maximize" && !item.empty()) {
      if (!firstOfSide) kept += ',';
      kept += item;
      firstOfSide = false;
    }
    if (end == std::string_view::npos) break;
    if (layout[end] == ':') {
      kept += ':';
      firstOfSide = true;
    }
    layout.remove_prefix(end + 1);
  }
  return kept;
}

namespace {

void trimTitleBar(GtkWidget* child, gpointer) {
  if (!GTK_IS_HEADER_BAR(child)) return;
  gchar* layout = nullptr;
  g_object_get(gtk_widget_get_settings(child), "gtk-decoration-layout", &layout, nullptr);
  const posix::GCharPtr owned(layout);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(child),
                                       withoutMinimizeAndMaximize(layout ? layout : "").c_str());
}

}  // namespace

// GTK's own title bar shows the desktop's buttons whatever the window's functions allow.
void keepCloseBoxOnly(GtkWindow* window) {
  // The title bar is one of the window's internal children.
  gtk_container_forall(GTK_CONTAINER(window), trimTitleBar, nullptr);
}

}  // namespace gtk
