// The pages' permissions as the shell checks them: which built-ins each window's pages may
// call, and that nothing of the plug-ins the native side drives is reachable from a page.
#include "desktop/app/permissions.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/app/config.h"

namespace vellumark::app {
namespace {

struct Case {
  const char* facility;
  const char* command;
  const char* window;
  bool local_page;
  bool allowed;
};

TEST(PagePermissions, TheGrantAsAPageMeetsIt) {
  const Case cases[] = {
      // What the pages use.
      {"event", "listen", "main", true, true},
      {"event", "unlisten", "main", true, true},
      {"window", "start_dragging", "main", true, true},
      {"window", "internal_toggle_maximize", "main", true, true},
      {"window", "set_theme", "main", true, true},
      {"window", "minimize", "main", true, true},
      {"window", "toggle_maximize", "main", true, true},
      {"event", "listen", "quick", true, true},
      {"drag", "start_drag", "quick", true, true},
      {"event", "emit", "grab-card", true, true},
      {"window", "get_all_windows", "grab-card", true, true},
      {"window", "show", "grab-card", true, true},
      {"window", "set_focus", "grab-card", true, true},
      {"window", "close", "grab-card", true, true},
      // Granted although no page uses them.
      {"dialog", "open", "main", true, true},
      {"window", "hide", "quick", true, true},
      {"window", "is_maximized", "quick", true, true},
      {"path", "join", "main", true, true},
      {"app", "version", "grab-card", true, true},
      // The other dialogs, and what would make, move or change windows and web views.
      {"dialog", "message", "main", true, false},
      {"dialog", "save", "main", true, false},
      {"dialog", "ask", "main", true, false},
      {"window", "create", "main", true, false},
      {"window", "set_size", "main", true, false},
      {"window", "set_position", "main", true, false},
      {"window", "set_title", "main", true, false},
      {"window", "set_decorations", "main", true, false},
      {"window", "set_effects", "main", true, false},
      {"window", "set_title_bar_style", "main", true, false},
      {"webview", "create_webview", "main", true, false},
      {"webview", "set_webview_zoom", "main", true, false},
      {"webview", "print", "main", true, false},
      // Another window, another page, names that only look alike.
      {"window", "show", "other", true, false},
      {"event", "listen", "Main", true, false},
      {"event", "listen", "", true, false},
      {"event", "listen", "main", false, false},
      {"Window", "show", "main", true, false},
      {"window", "Show", "main", true, false},
      {"window.show", "", "main", true, false},
  };
  const PagePermissions table = resolved_page_permissions();
  for (const auto& c : cases) {
    auto checked = table.check(c.facility, c.command, c.window, c.local_page);
    EXPECT_EQ(checked.has_value(), c.allowed)
        << c.facility << "." << c.command << " in " << c.window
        << (c.local_page ? "" : " (outside page)");
    if (!checked) {
      EXPECT_NE(checked.error().message.find("not allowed by ACL"), std::string::npos);
    }
  }
}

TEST(PagePermissions, NoPlugInTheNativeSideDrivesIsReachable) {
  const std::pair<const char*, std::vector<const char*>> plug_ins[] = {
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"clipboard-manager",
       {"read_text", "write_text", "read_image", "write_image", "write_html", "clear"}},
      {"global-shortcut",
       {"register", "register_all", "unregister", "unregister_all", "is_registered"}},
      {"opener", {"open_url", "open_path", "reveal_item_in_dir", "default_urls"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
  const PagePermissions table = resolved_page_permissions();
  for (const auto& [facility, commands] : plug_ins)
    for (const char* command : commands)
      for (const char* window : {"main", "quick", "grab-card"})
        EXPECT_FALSE(table.check(facility, command, window, true))
            << facility << "." << command << " in " << window;
  for (const auto& allowed : table.allowed())
    for (const auto& [facility, commands] : plug_ins)
      EXPECT_FALSE(allowed.starts_with(std::string(facility) + "."))
          << allowed << " belongs to a plug-in the pages must not reach";
}

TEST(PagePermissions, TheResolvedTable) {
  const PagePermissions table = resolved_page_permissions();
  EXPECT_EQ(table.size(), 102u);
  const PermissionGrant grant{true, {"grab-card", "main", "quick"}};
  for (const auto& key : table.allowed()) {
    const auto dot = key.find('.');
    const auto& grants = table.grants(key.substr(0, dot), key.substr(dot + 1));
    const std::size_t expected = key == "window.is_maximized" ? 2 : 1;
    EXPECT_EQ(grants.size(), expected) << key;
    for (const auto& g : grants) EXPECT_EQ(g, grant) << key;
  }
  EXPECT_EQ(app_config().page_windows, grant.windows);
  EXPECT_EQ(app_config().page_permissions.allowed(), table.allowed());
}

}  // namespace
}  // namespace vellumark::app
