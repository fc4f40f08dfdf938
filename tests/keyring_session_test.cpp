// The database key in the real Secret Service: the test runs itself inside a private D-Bus
// session with an unlocked gnome-keyring, so no user keyring is ever touched.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/app/database_key.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "desktop/platform/linux/system_clock.h"
#include "private_keyring_session_test.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

PrivateKeyringSession session;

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

// Every file of a folder with its bytes, to tell "changed nothing" from anything else.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) files[e.path().string()] = vellumark::testing::read_file(e.path());
  return files;
}

// Locks the default collection, as a keyring is after log-in without its password, or once
// the user locked it. Nothing can unlock it again without a prompt, so this test runs last.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << (error ? error->message : "no service");
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  ASSERT_EQ(locked, 1) << (error ? error->message : "not locked");
  ASSERT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
}

// A locked keyring holds the key, but cannot hand it over: the start stops and changes
// nothing, neither the memory's files nor the keyring's own file. Whether or not a display
// is there on which a prompt could appear, nothing prompts, so nothing waits for an answer.
// Declared last: the collection stays locked for the rest of the session.
TEST(KeyringSessionTest, LockedKeyringStopsTheStartAndChangesNothing) {
  SecretServiceKeyring keyring;
  SystemClock clock;
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "Vellumark";
  {
    auto first = open_store_or_recover(dir, keyring, clock);
    ASSERT_TRUE(first) << to_string(first.error());
    ASSERT_TRUE(first->store.kv_set("marker", "kept"));
  }
  const fs::path keyrings = fs::path(std::getenv("XDG_DATA_HOME")) / "keyrings";
  const auto memory_before = snapshot(dir);
  const auto keyrings_before = snapshot(keyrings);
  ASSERT_FALSE(keyrings_before.empty()) << "the keyring keeps its items in " << keyrings;
  lock_default_collection();

  vellumark::testing::Xvfb xvfb;
  struct Case {
    const char* name;
    const char* display;  // null: none
  };
  for (const Case& c : {Case{"no display", nullptr}, Case{"a display", xvfb.display().c_str()}}) {
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    auto read = std::async(std::launch::async, [&] { return keyring.read(kService, kKeyAccount); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << c.name << ": the read waits for a prompt";
    auto item = read.get();
    ASSERT_FALSE(item) << c.name << ": a locked item reads as "
                       << (item.value() ? "a value" : "no item");
    EXPECT_NE(to_string(item.error()).find("locked"), std::string::npos) << to_string(item.error());

    auto opened =
        std::async(std::launch::async, [&] { return open_store_or_recover(dir, keyring, clock); });
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
    auto store = opened.get();
    ASSERT_FALSE(store) << c.name << ": the memory was opened or replaced";
    EXPECT_NE(to_string(store.error()).find("Unlock the keyring"), std::string::npos)
        << to_string(store.error());
    EXPECT_FALSE(keyring.write(kService, "another-account", "x")) << c.name;
    EXPECT_EQ(snapshot(dir), memory_before) << c.name;
    EXPECT_EQ(snapshot(keyrings), keyrings_before) << c.name;
  }
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace vellumark::app
