// Another program's window, for the tests of what a compositor tells of other programs'
// windows: `vellumark-wayland-window APP_ID TITLE [x11]` shows a GTK window in Wayland mode
// (with "x11": an X11 window, through XWayland) with that application identifier (X11: as
// its WM_CLASS instance name, the class being the same with a capital) and title, prints
// "shown" once it is drawn, then takes each line read as the window's new title (answered
// with "titled"). The window closes when the input ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

gboolean read_line(GIOChannel* input, GIOCondition, gpointer window) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(input, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string title(line, length);
  g_free(line);
  while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  std::printf("titled\n");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean drawn(GtkWidget* widget, cairo_t*, gpointer) {
  static bool said = false;
  if (!said) {
    said = true;
    std::printf("shown\n");
    std::fflush(stdout);
  }
  (void)widget;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool x11 = argc == 4 && std::string(argv[3]) == "x11";
  if (argc != 3 && !x11) {
    std::fprintf(stderr, "usage: vellumark-wayland-window APP_ID TITLE [x11]\n");
    return 2;
  }
  // GTK names the window's application after the program's name.
  g_set_prgname(argv[1]);
  gdk_set_allowed_backends(x11 ? "x11" : "wayland");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[2]);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  g_signal_connect(window, "draw", G_CALLBACK(drawn), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), read_line,
                 window);
  gtk_widget_show_all(window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
