/*
 * Lays out each case as a small tree of supply folders, points SysPower at it through the
 * constructor's root, and compares on_battery() with the expected answer.
 */
#include "desktop/platform/linux/sys_power.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// An empty online, status or scope means that file is not written, so the cases also cover missing
// attributes.
struct Supply {
  std::string name, type, online, status, scope;
};

TEST(SysPowerTest, BatteryOnlyWhenNoMainsIsOnlineAndTheBatteryDischarges) {
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    bool battery;
  };
  // In the USB-C case the "1" of ucsi gives false although BAT1 is discharging; in the mouse case
  // the scope "Device" skips the one discharging battery.
  const Case cases[] = {
      {"desktop without a battery", {{"AC", "Mains", "1", "", ""}}, false},
      {"nothing at all", {}, false},
      {"laptop on mains",
       {{"AC", "Mains", "1", "", ""}, {"BAT0", "Battery", "", "Charging", ""}},
       false},
      {"laptop unplugged",
       {{"AC", "Mains", "0", "", ""}, {"BAT0", "Battery", "", "Discharging", ""}},
       true},
      {"full battery, plugged in",
       {{"ADP1", "Mains", "1", "", ""}, {"BAT0", "Battery", "", "Full", ""}},
       false},
      {"USB-C power online",
       {{"ucsi", "USB", "1", "", ""}, {"BAT1", "Battery", "", "Discharging", ""}},
       false},
      {"only a mouse battery discharging",
       {{"AC", "Mains", "0", "", ""}, {"hidpp_battery_0", "Battery", "", "Discharging", "Device"}},
       false},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& s : c.supplies) {
      write_file(root / (s.name + "/type"), s.type + "\n");
      if (!s.online.empty()) write_file(root / (s.name + "/online"), s.online + "\n");
      if (!s.status.empty()) write_file(root / (s.name + "/status"), s.status + "\n");
      if (!s.scope.empty()) write_file(root / (s.name + "/scope"), s.scope + "\n");
    }
    EXPECT_EQ(SysPower(root.path()).on_battery(), c.battery) << c.name;
  }
  // A root that does not exist sets the iterator's error code instead of throwing, so the loop is
  // not entered and the answer stays false.
  EXPECT_FALSE(SysPower("/nonexistent/power_supply").on_battery());
}

}  // namespace
}  // namespace vellumark::app
