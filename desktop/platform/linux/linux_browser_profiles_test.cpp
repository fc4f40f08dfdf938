/*
 * Checks the browser profile folders for a given home and configuration folder, order included.
 * Firefox is expected twice, once under each of the two, and an empty home must give no folders at
 * all.
 */
#include <gtest/gtest.h>

#include "desktop/platform/linux/browser_profiles.h"

namespace vellumark::app {
namespace {

TEST(LinuxBrowserProfiles, LieUnderTheConfigurationFolderAndMozilla) {
  const auto roots = linux_profile_roots("/home/u", "/home/u/.config");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"chrome", "/home/u/.config/google-chrome"},
      {"chromium", "/home/u/.config/chromium"},
      {"edge", "/home/u/.config/microsoft-edge"},
      {"brave", "/home/u/.config/BraveSoftware/Brave-Browser"},
      {"firefox", "/home/u/.mozilla/firefox"},
      {"firefox", "/home/u/.config/mozilla/firefox"},
  };
  // Must hold before the loop, which indexes expected up to the size of roots.
  ASSERT_EQ(roots.size(), expected.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(roots[i].browser, expected[i].first);
    EXPECT_EQ(roots[i].folder, expected[i].second);
    EXPECT_EQ(roots[i].is_firefox, expected[i].first == "firefox");
  }
  EXPECT_TRUE(linux_profile_roots("", "/x").empty());
}

}  // namespace
}  // namespace vellumark::app
