// Preparing an uninstall against the real things it removes: the browsers' manifests in a
// temporary HOME, the database key in a private Secret Service (checked with secret-tool, as
// a user would), and the real data folder of an encrypted store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/testing/command.h"
#include "core/testing/temp_dir.h"
#include "desktop/app/config.h"
#include "desktop/app/database_key.h"
#include "desktop/bridge/native_hosts.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "private_keyring_session_test.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

PrivateKeyringSession session;

using testing::CommandHarness;
using vellumark::testing::read_file;
using vellumark::testing::run_command;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

std::string lookup_key() {
  auto r = run_command(
      {"secret-tool", "lookup", "service", std::string(kAppIdentifier), "account", kKeyAccount});
  return r.exit_code == 0 ? r.output : "";
}

// A manifest in every browser's folder under HOME, one of them a link to a file elsewhere.
struct Installed {
  TempDir elsewhere;
  fs::path target = elsewhere.path() / "kept.json";
  fs::path link;
  std::vector<fs::path> manifests;
  std::vector<fs::path> neighbours;
  Installed() {
    write_file(target, "{}");
    const auto dirs = native_host_dirs();
    EXPECT_GE(dirs.size(), 3u);
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      fs::create_directories(dirs[i].folder);
      const fs::path manifest = dirs[i].folder / kNativeHostManifest;
      if (i == 1) {
        fs::create_symlink(target, manifest);
        link = manifest;
      } else {
        write_file(manifest, "{\"name\": \"app.vellumark.native\"}");
      }
      manifests.push_back(manifest);
      // Another program's manifest beside it, named like ours but not ours.
      neighbours.push_back(dirs[i].folder / (std::string(kNativeHostManifest) + ".bak"));
      write_file(neighbours.back(), "{}");
    }
  }
};

TEST(UninstallSessionTest, RemovesTheManifestsTheKeyAndTheDataFolderThenQuits) {
  Installed installed;
  SecretServiceKeyring keyring;
  ASSERT_TRUE(keyring.write(kAppIdentifier, kKeyAccount, "0123456789abcdef"));
  ASSERT_EQ(lookup_key(), "0123456789abcdef");

  CommandHarness h;
  h.platform.keyring = &keyring;
  h.login.enabled = true;
  const fs::path data = h.state().data_dir;
  ASSERT_TRUE(fs::exists(data / "memory.sqlite"));

  auto r = h.call("prepare_uninstall", R"({"deleteMemory": true})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(h.shell.exit_code(), 0);
  EXPECT_TRUE(h.state().quitting->load());
  for (const fs::path& m : installed.manifests)
    EXPECT_FALSE(fs::exists(fs::symlink_status(m))) << m;
  for (const fs::path& n : installed.neighbours) EXPECT_TRUE(fs::exists(n)) << n;
  EXPECT_EQ(read_file(installed.target), "{}") << "the link went, not what it named";
  EXPECT_FALSE(h.login.enabled);
  // A desktop's own keybinding that runs the program goes with it.
  EXPECT_EQ(h.shell.calls_starting("unregister_shortcut").size(), 1u);
  EXPECT_EQ(lookup_key(), "") << "the key is gone from the Secret Service";
  EXPECT_FALSE(fs::exists(data));
}

TEST(UninstallSessionTest, KeepingTheMemoryKeepsTheKeyAndTheDataFolder) {
  Installed installed;
  SecretServiceKeyring keyring;
  ASSERT_TRUE(keyring.write(kAppIdentifier, kKeyAccount, "fedcba9876543210"));
  CommandHarness h;
  h.platform.keyring = &keyring;
  h.kv_set("marker", "kept");

  auto r = h.call("prepare_uninstall", R"({"deleteMemory": false})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(h.shell.exit_code(), 0);
  for (const fs::path& m : installed.manifests)
    EXPECT_FALSE(fs::exists(fs::symlink_status(m))) << m;
  EXPECT_EQ(lookup_key(), "fedcba9876543210");
  EXPECT_TRUE(fs::exists(h.state().data_dir / "memory.sqlite"));
  EXPECT_FALSE(fs::exists(h.state().data_dir / ".delete-on-next-launch"));
  EXPECT_EQ(h.kv_get("marker"), "kept");
  ASSERT_TRUE(keyring.remove(kAppIdentifier, kKeyAccount));
}

// Everything already gone, a relative data folder: nothing fails loudly, nothing outside
// the data folder is touched, and the application still quits.
TEST(UninstallSessionTest, WhatIsAlreadyGoneIsPassedOverAndARelativeFolderIsNotRemoved) {
  SecretServiceKeyring keyring;
  {
    CommandHarness h;
    h.platform.keyring = &keyring;
    fs::remove_all(h.state().data_dir);
    EXPECT_EQ(h.call("prepare_uninstall", R"({"deleteMemory": true})").json, "null");
    EXPECT_EQ(h.shell.exit_code(), 0);
  }
  TempDir cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.path());
  fs::create_directories("Vellumark");
  write_file("Vellumark/keep.txt", "x");
  {
    CommandHarness h;
    h.platform.keyring = &keyring;
    h.state().data_dir = "Vellumark";
    EXPECT_EQ(h.call("prepare_uninstall", R"({"deleteMemory": true})").json, "null");
    EXPECT_EQ(h.shell.exit_code(), 0);
  }
  EXPECT_EQ(read_file(cwd.path() / "Vellumark" / "keep.txt"), "x");
  EXPECT_FALSE(fs::exists(cwd.path() / "Vellumark" / ".delete-on-next-launch"))
      << "no marker for a folder that is not removed";
  fs::current_path(before);
  EXPECT_FALSE(CommandHarness().call("prepare_uninstall", "{}").ok);
}

// The data folder moved elsewhere and linked back: the memory is erased in the folder the
// link names, found at start, and the link, naming nothing then, goes too.
TEST(UninstallSessionTest, ADataFolderBehindALinkIsErasedWhereItReallyIs) {
  SecretServiceKeyring keyring;
  TempDir share;
  CommandHarness h;
  h.platform.keyring = &keyring;
  const fs::path real = h.state().data_dir;
  write_file(real / "artifacts" / "thumbs" / "1.jpg", "jpeg");
  h.data_folder.dir = share.path();
  fs::create_directory_symlink(real, share.path() / "Vellumark");
  EXPECT_EQ(h.call("prepare_uninstall", R"({"deleteMemory": true})").json, "null");
  EXPECT_FALSE(fs::exists(real)) << "the store, its pictures and the marker are gone";
  EXPECT_FALSE(fs::exists(fs::symlink_status(share.path() / "Vellumark")));
}

// A link in the data folder named like the marker: the marker is not written through it, so
// what it names keeps its content, and the folder still goes.
TEST(UninstallSessionTest, TheMarkerIsNotWrittenThroughALink) {
  SecretServiceKeyring keyring;
  TempDir elsewhere;
  const fs::path target = elsewhere.path() / "notes.txt";
  write_file(target, "the user's notes");
  CommandHarness h;
  h.platform.keyring = &keyring;
  const fs::path data = h.state().data_dir;
  fs::create_symlink(target, data / ".delete-on-next-launch");
  EXPECT_EQ(h.call("prepare_uninstall", R"({"deleteMemory": true})").json, "null");
  EXPECT_EQ(read_file(target), "the user's notes");
  EXPECT_FALSE(fs::exists(data));
}

}  // namespace
}  // namespace vellumark::app
