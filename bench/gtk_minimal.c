/* The GTK 3 reference: one window, one GtkImage showing the picture at the size of the menu's
 * client area, which the menu's picture fills.
 *   gtk_minimal PICTURE.jpg */
#include <gtk/gtk.h>

#include "design.h"

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 1;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bench-gtk-minimal");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GdkPixbuf *pixbuf =
      gdk_pixbuf_new_from_file_at_scale(argv[1], DESIGN_CLIENT_W, DESIGN_CLIENT_H, FALSE, NULL);
  if (!pixbuf) return 1;
  gtk_container_add(GTK_CONTAINER(window), gtk_image_new_from_pixbuf(pixbuf));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
