// What the quick-search bar's index holds: applications, then the folder opener unless it
// is one of them, then the settings panels; and the panes table the macOS build offers.

#include "desktop/quick/apps_index.h"

#include <gtest/gtest.h>

#include "desktop/quick/macos_settings_panes.h"

namespace vellumark::app {
namespace {

using Kind = CatalogEntry::Kind;

TEST(QuickItems, AppsThenTheFolderOpenerUnlessListedThenPanels) {
  const std::vector<CatalogEntry> entries = {
      {Kind::setting, "Bluetooth", {"headphones"}, "/s/bluetooth.desktop"},
      {Kind::app, "Calculator", {}, "/a/calc.desktop"},
      {Kind::app, "Files", {}, "/a/files.desktop"},
  };
  const CatalogEntry opener{Kind::app, "Files", {}, "/a/files.desktop"};
  auto ids = [](const std::vector<QuickItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.kind + " " + i.id + " " + i.target);
    return out;
  };
  EXPECT_EQ(ids(quick_items(entries, opener)),
            (std::vector<std::string>{
                "app /a/calc.desktop /a/calc.desktop", "app /a/files.desktop /a/files.desktop",
                "setting settings:/s/bluetooth.desktop /s/bluetooth.desktop"}));
  const CatalogEntry hidden_opener{Kind::app, "Folders", {}, "/a/nautilus.desktop"};
  const auto items = quick_items(entries, hidden_opener);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].name, "Folders") << "the opener follows the applications";
  EXPECT_EQ(items[3].keywords, std::vector<std::string>{"headphones"});
  EXPECT_EQ(quick_items({}, std::nullopt).size(), 0u);
}

TEST(MacosSettingsPanes, FortyPanesWithTheirAddressesAndKeywords) {
  const auto panes = macos_settings_panes();
  ASSERT_EQ(panes.size(), 40u);
  EXPECT_EQ(panes[0].name, "Wi\u2011Fi");
  const QuickItem& bt = panes[1];
  EXPECT_EQ(bt.target, "x-apple.systempreferences:com.apple.BluetoothSettings");
  EXPECT_EQ(bt.id, "settings:" + bt.target);
  EXPECT_EQ(bt.kind, "setting");
  EXPECT_EQ(bt.keywords, (std::vector<std::string>{"headphones", "airpods"}));
  for (int row : {8, 30, 35}) EXPECT_TRUE(panes[row - 1].keywords.empty()) << panes[row - 1].name;
  EXPECT_EQ(panes[39].name, "Printers & Scanners");
}

}  // namespace
}  // namespace vellumark::app
