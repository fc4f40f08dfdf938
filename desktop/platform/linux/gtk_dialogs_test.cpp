// The file chooser's filter as the tools' open and save dialogs give it, asked through GTK's
// own matching; and GTK's chooser on a private display taking the keys typed after Ctrl+L.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/testing/xvfb.h"
#include "desktop/platform/linux/gtk_dialogs.h"
#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app {
namespace {

bool shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains =
      static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  const std::string path = std::string("/home/ann/") + name;
  info.filename = path.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FileFilter, MatchesItsExtensionsInAnyCaseUnderItsName) {
  FileDialogOptions options;
  options.filter_name = "Pictures";
  options.extensions = {"jpg", "heic", "tif"};
  GtkFileFilter* filter = file_filter_for(options);
  ASSERT_NE(filter, nullptr);
  g_object_ref_sink(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Pictures");
  for (const char* name : {"a.jpg", "B.JPG", "c.Jpg", "IMG_1.HEIC", "scan.tif"})
    EXPECT_TRUE(shows(filter, name)) << name;
  for (const char* name : {"a.jpeg", "a.jpg.txt", "jpg", "a.png", "a.tiff"})
    EXPECT_FALSE(shows(filter, name)) << name;
  g_object_unref(filter);
  EXPECT_EQ(file_filter_for(FileDialogOptions{}), nullptr) << "no extensions: every file";
}

// A key as the display would deliver it to `window`: with the keyboard's device and the
// key's code, which GTK's key bindings look up.
GdkEvent* key(GdkWindow* window, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  return event;
}

void deliver(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void pump_for(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int gtk_criticals = 0;

// Ctrl+L opens the chooser's location entry, which shows at the next frame; keys typed
// before that frame (the releases of Ctrl+L among them) reach the entry all the same.
TEST(FileChooserKeys, TheKeysTypedRightAfterCtrlLReachTheLocationEntry) {
  vellumark::testing::Xvfb xvfb;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_log_set_handler(
      "Gtk", G_LOG_LEVEL_CRITICAL,
      +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
        ++gtk_criticals;
        ADD_FAILURE() << message;
      },
      nullptr);
  let_choosers_take_keys_at_once();

  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Choose", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_widget_show(dialog);
  pump_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(gtk_widget_get_mapped(dialog));
  GdkWindow* window = gtk_widget_get_window(dialog);

  // All at once, as a quick hand on a busy machine gives them: no frame comes between.
  deliver(key(window, GDK_KEY_PRESS, GDK_KEY_Control_L, GdkModifierType(0)));
  deliver(key(window, GDK_KEY_PRESS, GDK_KEY_l, GDK_CONTROL_MASK));
  deliver(key(window, GDK_KEY_RELEASE, GDK_KEY_l, GDK_CONTROL_MASK));
  deliver(key(window, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK));
  for (guint letter : {GDK_KEY_t, GDK_KEY_a, GDK_KEY_x}) {
    deliver(key(window, GDK_KEY_PRESS, letter, GdkModifierType(0)));
    deliver(key(window, GDK_KEY_RELEASE, letter, GdkModifierType(0)));
  }

  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  ASSERT_TRUE(GTK_IS_ENTRY(focus)) << (focus ? G_OBJECT_TYPE_NAME(focus) : "no focus");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(focus)), "tax");
  EXPECT_EQ(gtk_criticals, 0);
  gtk_widget_destroy(dialog);
  pump_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace vellumark::app
