// bare_webkit_window COLOUR: the reference of the start-up comparison. A plain WebKitGTK window
// of the program's size, centred and undecorated like it, showing a static page whose
// background is COLOUR, with nothing else: no settings read, no bindings, no scripts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string colour = argc > 1 ? argv[1] : "#0a1f2e";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1380, 920);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  const std::string page = "<!DOCTYPE html><html><body style=\"margin:0;background:" + colour +
                           "\"><p style=\"color:#ddd\">A static page.</p></body></html>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
