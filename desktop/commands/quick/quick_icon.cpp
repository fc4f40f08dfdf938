#include "desktop/commands/quick/quick_icon.h"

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

namespace {

// The steps of quick_icon, with `make` doing the blocking work.
template <class Make>
std::optional<std::string> icon_of(QuickState& quick, const std::string& target, Make&& make) {
  // A NUL byte would name another file: such a target has no icon.
  if (!page_path(target)) return std::nullopt;
  {
    auto icons = quick.icons.lock();
    if (auto it = icons->find(target); it != icons->end()) return it->second;
  }
  // Unlocked while the icon is made: icons of several targets are made side by side.
  std::optional<std::string> made = make();
  quick.icons.lock()->insert_or_assign(target, made);
  return made;
}

}  // namespace

std::optional<std::string> quick_icon(QuickState& quick, const Call& call, std::string target) {
  return icon_of(quick, target,
                 [&] { return call.blocking([&] { return app_icon_png(call.app, target); }); });
}

std::optional<std::string> quick_icon_here(QuickState& quick, const AppHandle& app,
                                           const std::string& target) {
  return icon_of(quick, target, [&] { return app_icon_png(app, target); });
}

void add_quick_icon_command(CommandTable& table) {
  table.add(command("quick_icon", Mode::background, &quick_icon, {"target"}));
}

}  // namespace vellumark::app
