#include "desktop/platform/linux/gtk_shortcut.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kOne = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kTheirs =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

bool schemas_installed() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kOne, TRUE) : nullptr;
  if (schema) g_settings_schema_unref(schema);
  return schema != nullptr;
}

std::vector<std::string> listed() {
  GSettings* media = g_settings_new(kMediaKeys);
  gchar** paths = g_settings_get_strv(media, "custom-keybindings");
  std::vector<std::string> out;
  for (gchar** p = paths; *p; ++p) out.emplace_back(*p);
  g_strfreev(paths);
  g_object_unref(media);
  return out;
}

std::string ours(const char* key) {
  GSettings* one = g_settings_new_with_path(kOne, kGnomeKeybindingPath);
  gchar* value = g_settings_get_string(one, key);
  std::string out(value);
  g_free(value);
  g_object_unref(one);
  return out;
}

// The desktop's real keyboard-shortcut schemas, written to a settings file of a temporary
// home as GSettings writes the user's own: the list keeps the user's other keybindings,
// binding again adds ours once, and unbinding takes it out and resets it.
TEST(GnomeKeybindingTest, WritesAndRemovesItsKeybindingBesideTheUsers) {
  if (!schemas_installed()) GTEST_SKIP() << "gnome-settings-daemon-common is not installed";
  testing::TempDir home;
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
  testing::ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "config").string());
  {
    GSettings* media = g_settings_new(kMediaKeys);
    const gchar* theirs[] = {kTheirs, nullptr};
    g_settings_set_strv(media, "custom-keybindings", theirs);
    g_object_unref(media);
  }

  auto keys = gnome_keybinding_shortcut("/opt/My Apps/vellumark");
  ASSERT_TRUE(keys->bind("Alt+Space", nullptr).has_value());
  ASSERT_TRUE(keys->bind("Alt+Space", nullptr).has_value());
  EXPECT_EQ(listed(), (std::vector<std::string>{kTheirs, kGnomeKeybindingPath}));
  EXPECT_EQ(ours("binding"), "<Alt>space");
  EXPECT_EQ(ours("command"), "'/opt/My Apps/vellumark' --quick-bar");
  EXPECT_EQ(ours("name"), "Vellumark Quick Search");
  // What GSettings wrote is in the user's settings file, where the desktop reads it.
  EXPECT_NE(testing::read_file(home.path() / "config/glib-2.0/settings/keyfile").find("--quick-bar"),
            std::string::npos);

  EXPECT_FALSE(keys->bind("", nullptr).has_value());

  ASSERT_TRUE(keys->unbind().has_value());
  EXPECT_EQ(listed(), (std::vector<std::string>{kTheirs}));
  EXPECT_EQ(ours("command"), "");
  EXPECT_TRUE(keys->unbind().has_value());
}

}  // namespace
}  // namespace vellumark::app
