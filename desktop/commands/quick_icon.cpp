#include "desktop/commands/quick_icon.h"

#include "core/base/base64.h"
#include "desktop/commands/dispatcher/args.h"
#include "desktop/platform/app_catalog.h"

namespace vellumark::app {

std::optional<std::string> app_icon_png(const AppHandle& app, std::string_view target) {
  AppCatalog* catalog = app.platform->apps;
  if (!catalog) return std::nullopt;
  auto png = catalog->icon_png(target);
  if (!png) return std::nullopt;
  return "data:image/png;base64," + base64_encode(*png);
}

std::optional<std::string> quick_icon(QuickState& quick, const Call& call, std::string target) {
  // A NUL byte would name another file: such a target has no icon.
  if (!page_path(target)) return std::nullopt;
  {
    auto icons = quick.icons.lock();
    if (auto it = icons->find(target); it != icons->end()) return it->second;
  }
  // Unlocked while the icon is made: icons of several targets are made side by side.
  std::optional<std::string> made = call.blocking([&] { return app_icon_png(call.app, target); });
  quick.icons.lock()->insert_or_assign(target, made);
  return made;
}

void add_quick_icon_command(CommandTable& table) {
  table.add(command("quick_icon", Mode::background, &quick_icon, {"target"}));
}

}  // namespace vellumark::app
