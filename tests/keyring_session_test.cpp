// The database key in the real Secret Service: the test runs itself inside a private D-Bus
// session with an unlocked gnome-keyring, so no user keyring is ever touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/testing/temp_dir.h"
#include "desktop/app/database_key.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "desktop/platform/linux/system_clock.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// Before any test: re-run this program under dbus-run-session with the keyring daemon.
struct PrivateKeyringSession {
  PrivateKeyringSession() {
    if (std::getenv("VM_KEYRING_SESSION")) return;
    static std::string home = [] {
      std::string pattern = (fs::temp_directory_path() / "vellumark-keyring-XXXXXX").string();
      if (!mkdtemp(pattern.data())) std::abort();
      return pattern;
    }();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("VM_KEYRING_SESSION", "1", 1);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) std::abort();
    self[n] = 0;
    const char* script =
        "eval \"$(printf test-keyring | gnome-keyring-daemon --unlock --components=secrets)\" && "
        "exec \"$0\"";
    execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, self, nullptr);
    std::perror("dbus-run-session");
    std::exit(1);
  }
} session;

constexpr const char* kService = "app.vellumark.desktop";

TEST(KeyringSessionTest, AKeyIsStoredReadBackAndItsLossRecovered) {
  SecretServiceKeyring keyring;
  SystemClock clock;
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "Vellumark";

  auto absent = keyring.read(kService, "database-key");
  ASSERT_TRUE(absent) << to_string(absent.error());
  EXPECT_FALSE(*absent) << "a fresh keyring holds no key";
  {
    auto first = open_store_or_recover(dir, keyring, clock);
    ASSERT_TRUE(first) << to_string(first.error());
    EXPECT_FALSE(first->notice);
    ASSERT_TRUE(first->store.kv_set("marker", "kept"));
  }
  auto stored = keyring.read(kService, "database-key");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->size(), 64u);
  {
    auto second = open_store_or_recover(dir, keyring, clock);
    ASSERT_TRUE(second) << to_string(second.error());
    EXPECT_FALSE(second->notice);
    EXPECT_EQ(second->store.kv_get("marker").value(), "kept");
  }

  ASSERT_TRUE(keyring.remove(kService, "database-key"));
  auto recovered = open_store_or_recover(dir, keyring, clock);
  ASSERT_TRUE(recovered) << to_string(recovered.error());
  EXPECT_TRUE(recovered->notice);
  EXPECT_EQ(recovered->store.kv_get("marker").value(), std::nullopt);
  int set_aside = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("memory-unreadable-")) ++set_aside;
  EXPECT_GE(set_aside, 1);
  auto fresh = keyring.read(kService, "database-key");
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_NE(**fresh, **stored);
  ASSERT_TRUE(keyring.remove(kService, "database-key"));
}

TEST(KeyringSessionTest, ItemsAreKeptApartByAccount) {
  SecretServiceKeyring keyring;
  ASSERT_TRUE(keyring.write(kService, "account-a", "alpha"));
  ASSERT_TRUE(keyring.write(kService, "account-b", "beta"));
  ASSERT_TRUE(keyring.write(kService, "account-a", "alpha-2"));
  EXPECT_EQ(keyring.read(kService, "account-a").value(), "alpha-2");
  EXPECT_EQ(keyring.read(kService, "account-b").value(), "beta");
  EXPECT_EQ(keyring.read("another.service", "account-a").value(), std::nullopt);
  ASSERT_TRUE(keyring.remove(kService, "account-a"));
  ASSERT_TRUE(keyring.remove(kService, "account-a")) << "removing an absent item is no failure";
  EXPECT_EQ(keyring.read(kService, "account-a").value(), std::nullopt);
  ASSERT_TRUE(keyring.remove(kService, "account-b"));
}

}  // namespace
}  // namespace vellumark::app
