// The tray icon (ayatana-appindicator, which takes its picture from a file) with its menu,
// and the application's menu bar.
#include <gdk/gdkwayland.h>
#include <libayatana-appindicator/app-indicator.h>

#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"
#include "desktop/platform/linux/gtk_shortcut.h"
#include "desktop/platform/linux/tray_picture.h"

namespace fs = std::filesystem;

namespace vellumark::app {

GtkWidget* GtkShell::Impl::build_menu(const Menu& menu) {
  GtkWidget* m = gtk_menu_new();
  for (const auto& item : menu) {
    GtkWidget* w;
    if (item.kind == MenuItem::Kind::separator) {
      w = gtk_separator_menu_item_new();
    } else {
      w = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(w, item.enabled);
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(gtk_accelerator(item.accelerator).c_str(), &key, &mods);
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
        if (key && GTK_IS_ACCEL_LABEL(label))
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
      }
      g_object_set_data_full(G_OBJECT(w), "vm-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         const char* id =
                             static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vm-id"));
                         if (self->tray_handler && id) self->tray_handler(id);
                       }),
                       this);
    }
    gtk_widget_show(w);
    gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
  }
  return m;
}

void GtkShell::Impl::hide_tray() {
  if (indicator) app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
}

Result<void> GtkShell::set_app_menu(std::vector<Submenu> menu) {
  on_main([this, menu = std::move(menu)] {
    GMenu* bar = g_menu_new();
    for (const auto& sub : menu) {
      GMenu* m = g_menu_new();
      GMenu* section = g_menu_new();
      for (const auto& item : sub.items) {
        if (item.kind == MenuItem::Kind::separator) {
          g_menu_append_section(m, nullptr, G_MENU_MODEL(section));
          g_object_unref(section);
          section = g_menu_new();
          continue;
        }
        static const std::map<std::string, std::pair<const char*, const char*>> roles = {
            {"hide", {"Hide Vellumark", "app.hide"}},
            {"quit", {"Quit Vellumark", "app.quit"}},
            {"undo", {"Undo", "app.undo"}},
            {"redo", {"Redo", "app.redo"}},
            {"cut", {"Cut", "app.cut"}},
            {"copy", {"Copy", "app.copy"}},
            {"paste", {"Paste", "app.paste"}},
            {"select_all", {"Select All", "app.select_all"}},
        };
        auto it = roles.find(item.id);
        if (it != roles.end()) g_menu_append(section, it->second.first, it->second.second);
      }
      g_menu_append_section(m, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      g_menu_append_submenu(bar, sub.title.c_str(), G_MENU_MODEL(m));
      g_object_unref(m);
    }
    gtk_application_set_menubar(impl_->app, G_MENU_MODEL(bar));
    g_object_unref(bar);
    const char* quit_accels[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(impl_->app, "app.quit", quit_accels);
  });
  return {};
}

namespace {

// Where no panel shows indicators, the indicator falls back to a GtkStatusIcon, an X11
// tray icon. On Wayland there is no X11 tray: the status icon never shows, and GTK refuses
// its every picture (it has no widget to scale for). There the indicator waits for a panel
// instead, and appears when one starts.
void no_status_icon_on_wayland() {
  static const bool once = [] {
    if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return false;
    auto* indicator_class = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    indicator_class->fallback = [](AppIndicator*) -> GtkStatusIcon* { return nullptr; };
    return true;
  }();
  (void)once;
}

}  // namespace

Result<void> GtkShell::create_tray(const TrayIcon& icon, Menu menu, TrayMenuHandler on_item) {
  // The indicator takes its picture from a file: a private copy of the embedded PNG.
  auto written = write_tray_picture(tray_picture_base(), icon.id + ".png", icon.png);
  if (!written) return fail(written.error());
  const fs::path dir = *written;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tray_id = icon.id;
  }
  on_main([this, id = icon.id, tooltip = icon.tooltip, dir, menu = std::move(menu),
           on_item = std::move(on_item)]() mutable {
    if (!impl_->icon_dir.empty()) remove_tray_picture(impl_->icon_dir);
    impl_->icon_dir = dir;
    impl_->tray_handler = std::move(on_item);
    no_status_icon_on_wayland();
    // Where no panel shows indicators, the indicator's status icon looks for its folder among
    // the icon theme's folders and reads on past the end of their list when it is not there:
    // with the folder already in the list, its search ends inside it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
    impl_->indicator = app_indicator_new_with_path(
        id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
    app_indicator_set_title(impl_->indicator, tooltip.c_str());
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->build_menu(menu)));
  });
  return {};
}

bool GtkShell::tray_exists(std::string_view id) {
  std::lock_guard lock(impl_->mutex);
  return impl_->tray_id && *impl_->tray_id == id;
}

Result<void> GtkShell::set_tray_menu(std::string_view id, Menu menu) {
  if (!tray_exists(id)) return fail("no tray icon " + std::string(id));
  on_main([this, menu = std::move(menu)] {
    if (impl_->indicator)
      app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->build_menu(menu)));
  });
  return {};
}

}  // namespace vellumark::app
