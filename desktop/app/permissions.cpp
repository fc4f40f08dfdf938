#include "desktop/app/permissions.h"

#include <initializer_list>
#include <span>
#include <string_view>

#include "desktop/app/config.h"

namespace vellumark::app {
namespace {

struct Facility {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// The default sets of the nine core facilities.
const Facility kCoreDefaults[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "theme",
      "title",
      "internal_toggle_maximize"}},
};

// Granted one by one on top of the defaults (is_maximized a second time, as the grant names
// it again); the dialog grants opening only, not its message and save dialogs.
const Facility kExplicit[] = {
    {"window",
     {"close", "hide", "minimize", "set_focus", "set_theme", "show", "start_dragging",
      "toggle_maximize", "is_maximized"}},
    {"dialog", {"open"}},
    {"drag", {"start_drag"}},
};

}  // namespace

PagePermissions resolved_page_permissions() {
  const PermissionGrant grant{
      true, {std::string(kGrabCardWindow), std::string(kMainWindow), std::string(kQuickWindow)}};
  PagePermissions table;
  auto add = [&](std::span<const Facility> group) {
    for (const auto& facility : group)
      for (auto command : facility.commands) table.allow(facility.name, command, grant);
  };
  add(kCoreDefaults);
  add(kExplicit);
  return table;
}

}  // namespace vellumark::app
