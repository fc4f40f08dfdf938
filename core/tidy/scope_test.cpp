/*
 * Checks which files Tidy may touch and which folders it may move them into, by building scopes
 * from settings and folder lists and asking about real files in temporary trees. The fixture makes
 * a home tree with three folders and a second tree outside it, then builds a scope that the tests
 * share. Its reason helper puts a file question to two checkers and expects one answer from both.
 * Destination questions go straight to tidy_destination_allowed. Messages are compared in full, so
 * a changed wording fails here too.
 */
#include "core/tidy/scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/testing/temp_dir.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Downloads is the one root in the shared scope: its switch keeps the default, which the passing
// cases need to be on, while the other two are turned off.
class ScopeTest : public ::testing::Test {
 protected:
  ScopeTest() {
    for (auto f : {"Downloads", "Desktop", "Documents"}) fs::create_directories(home / f);
    settings.tidy_desktop = false;
    settings.tidy_documents = false;
    // The empty entry must exclude nothing. Taken as a path prefix it would match every file, and
    // report.pdf could no longer pass.
    settings.excluded_folders = {path_of("Downloads/Bank"), ""};
    // Built last, from the settings as they stand here. A test that changes settings or folders
    // has to build a scope of its own.
    scope = tidy_scope(folders(), settings);
  }
  // Returns a new value on each call, so a test can change or reset one folder without disturbing
  // the rest.
  TidyFolders folders() const {
    return {home / "Downloads", home / "Desktop", home / "Documents", home.path()};
  }
  std::string path_of(const std::string& rel) const { return (home / rel).string(); }
  // The answer of a checker that resolves every path, which one checker that remembers the
  // folders it met, asked about every path of the test in turn, must give too.
  std::optional<std::string> reason(const fs::path& path, bool cloud = false, bool open = false) {
    // The resolving check runs first and sets the expected answer. Its cloud and open guards give
    // the same reply for whatever path they are handed.
    auto resolved = tidy_block_reason(
        scope, [&](const fs::path&) { return cloud; }, [&](const fs::path&) { return open; }, path);
    // Made at the first question and kept for the rest of the test, so later questions meet
    // folders that are already remembered. The scope has to be final before the first call to
    // reason.
    if (!listing)
      listing.emplace(scope,
                      FileGuards{[this](const fs::path&) { return listing_cloud; },
                                 [this](const fs::path&) { return listing_open; }},
                      TidyChecker::Folders::remembered);
    // The guards of the kept checker read these two members, so they must be set before
    // block_reason runs. Guards that captured the parameters by reference would dangle from the
    // second call on.
    listing_cloud = cloud;
    listing_open = open;
    EXPECT_EQ(listing->block_reason(path), resolved) << "remembering the folders: " << path;
    return resolved;
  }

  TempDir home;
  TempDir elsewhere;
  PrivacySettings settings;
  TidyScope scope;
  // Optional because the checker needs the finished scope, which the constructor body fills only
  // after the members exist.
  std::optional<TidyChecker> listing;
  bool listing_cloud = false, listing_open = false;
};

// The cases follow the order of the checks: gone, not a regular file, outside, hidden, excluded,
// only in the cloud, open elsewhere.
TEST_F(ScopeTest, ChecksRunInTheirOrderWithTheirMessages) {
  write_file(home / "Downloads/report.pdf", "x");
  write_file(home / "Downloads/.DS_Store", "x");
  write_file(home / "Downloads/.cache/x.bin", "x");
  write_file(home / "Downloads/bank statements/x.pdf", "x");
  write_file(home / "Desktop/note.txt", "x");
  write_file(elsewhere / "outside.txt", "x");
  fs::create_directories(home / "Downloads/folder");
  // The target is a regular file that passes by itself, so refusing link.pdf shows that a link in
  // the last component is judged as a link and not followed.
  ASSERT_EQ(
      ::symlink((home / "Downloads/report.pdf").c_str(), (home / "Downloads/link.pdf").c_str()), 0);

  struct Case {
    fs::path path;
    std::optional<std::string> expected;
    bool cloud = false, open = false;
  } cases[] = {
      {elsewhere / "gone.txt", "gone.txt is no longer there"},
      {home / "Downloads/gone.pdf", "gone.pdf is no longer there", true, true},
      {home / "Downloads/folder", "folder is not a regular file"},
      {home / "Downloads/link.pdf", "link.pdf is not a regular file"},
      {elsewhere / "outside.txt", "outside.txt is outside the folders Tidy may change"},
      {home / "Desktop/note.txt", "note.txt is outside the folders Tidy may change"},
      {home / "Downloads/.DS_Store", ".DS_Store is hidden"},
      {home / "Downloads/.cache/x.bin", "x.bin is hidden"},
      // A lower-cased text prefix of the path, not whole components.
      {home / "Downloads/bank statements/x.pdf", "x.pdf is in a folder you excluded"},
      {home / "Downloads/report.pdf", "report.pdf is only in the cloud (not downloaded)", true,
       true},
      {home / "Downloads/report.pdf", "report.pdf is open in another app", false, true},
      {home / "Downloads/report.pdf", std::nullopt},
      {home / "Downloads/./report.pdf", std::nullopt},
  };
  // One kept checker answers the whole list. It sees report.pdf with three different settings of
  // the flags, so remembering a folder must not bring back an earlier cloud or open answer for a
  // file in it.
  for (const auto& c : cases) EXPECT_EQ(reason(c.path, c.cloud, c.open), c.expected) << c.path;
}

// Fixes the order by giving files two faults at once. A missing file cannot also be a folder, so
// those two checks are each paired with being outside instead of with one another.
TEST_F(ScopeTest, AFileThatFailsTwoChecksGetsTheEarlierReason) {
  fs::create_directories(elsewhere / "folder");
  write_file(elsewhere / ".hidden.txt", "x");
  write_file(home / "Downloads/Bank/.statement.pdf", "x");
  write_file(home / "Downloads/bank statements/x.pdf", "x");
  write_file(home / "Downloads/report.pdf", "x");

  // Each case fails the check named first and the one after it.
  struct Case {
    fs::path path;
    std::string expected;
    bool cloud = false, open = false;
  } cases[] = {
      // gone, and outside
      {elsewhere / "gone.txt", "gone.txt is no longer there"},
      // not a regular file, and outside
      {elsewhere / "folder", "folder is not a regular file"},
      // outside, and hidden
      {elsewhere / ".hidden.txt", ".hidden.txt is outside the folders Tidy may change"},
      // hidden, and in an excluded folder
      {home / "Downloads/Bank/.statement.pdf", ".statement.pdf is hidden"},
      // excluded, and only in the cloud
      {home / "Downloads/bank statements/x.pdf", "x.pdf is in a folder you excluded", true},
      // only in the cloud, and open
      {home / "Downloads/report.pdf", "report.pdf is only in the cloud (not downloaded)", true,
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(c.path, c.cloud, c.open), c.expected) << c.path;
}

// Links and dots in the folder part are resolved before the roots are compared. That works in both
// directions: a way in from outside counts as inside, and a way out counts as outside.
TEST_F(ScopeTest, JudgesAFileByItsRealPath) {
  write_file(home / "Downloads/real.pdf", "x");
  write_file(elsewhere / "secret.txt", "x");
  // A folder outside that leads into Downloads, and one inside Downloads that leads out.
  ASSERT_EQ(::symlink((home / "Downloads").c_str(), (elsewhere / "into").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home / "Downloads/out").c_str()), 0);
  EXPECT_EQ(reason(elsewhere / "into/real.pdf"), std::nullopt);
  EXPECT_EQ(reason(home / "Downloads/out/secret.txt"),
            "secret.txt is outside the folders Tidy may change");
  // Desktop is switched off, but the path merely passes through it and ends in Downloads.
  EXPECT_EQ(reason(home / "Downloads/../Desktop/../Downloads/real.pdf"), std::nullopt);
  EXPECT_EQ(reason(elsewhere / "secret.txt"), "secret.txt is outside the folders Tidy may change");
  // Asked again after secret.txt was refused in the parent folder: what is remembered about that
  // folder must not spread to the link inside it.
  EXPECT_EQ(reason(elsewhere / "into/real.pdf"), std::nullopt);
}

// The reverse of a linked file path: here the root is the link and the file has its plain path, so
// roots must be resolved before comparing too.
TEST_F(ScopeTest, RootsReachedThroughALinkStillCount) {
  write_file(home / "Downloads/a.txt", "x");
  ASSERT_EQ(::symlink((home / "Downloads").c_str(), (elsewhere / "dl").c_str()), 0);
  TidyFolders linked = folders();
  linked.downloads = elsewhere / "dl";
  const TidyScope via_link = tidy_scope(linked, settings);
  // Empty functions are passed for the cloud and open guards, and the file must still pass.
  EXPECT_EQ(tidy_block_reason(via_link, {}, {}, home / "Downloads/a.txt"), std::nullopt);
}

TEST_F(ScopeTest, BuildsTheScopeFromTheSwitches) {
  PrivacySettings s;
  // The Desktop switch is left alone, and the expected roots rely on its default being on.
  s.tidy_downloads = false;
  s.tidy_documents = true;
  s.private_folder = "   ";
  TidyScope built = tidy_scope(folders(), s);
  EXPECT_EQ(built.roots, (std::vector<fs::path>{home / "Desktop", home / "Documents"}));
  // Downloads remains a suggestion folder with its switch off, and Documents is not one with its
  // switch on, so this list does not simply follow the roots.
  EXPECT_EQ(built.suggestion_folders,
            (std::vector<fs::path>{home / "Downloads", home / "Desktop"}));
  EXPECT_EQ(built.downloads, std::nullopt);
  EXPECT_EQ(built.documents, home / "Documents");
  // A private folder of nothing but spaces counts as unset and falls back to Private inside
  // Documents.
  EXPECT_EQ(built.private_folder, home / "Documents/Private");

  TidyFolders no_documents = folders();
  // Without Documents the fallback moves to Private in the home folder.
  no_documents.documents.reset();
  EXPECT_EQ(tidy_scope(no_documents, s).private_folder, home / "Private");
  s.private_folder = "/somewhere/Vault";
  EXPECT_EQ(tidy_scope(folders(), s).private_folder, "/somewhere/Vault");
  // With neither folder known and no setting, the result is an empty path rather than a relative
  // "Private".
  no_documents.home.reset();
  s.private_folder.reset();
  EXPECT_TRUE(tidy_scope(no_documents, s).private_folder.empty());
}

TEST_F(ScopeTest, DestinationsMustReallyLieInAllowedFolders) {
  fs::create_directories(home / "Downloads/Sorted");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home / "Downloads/away").c_str()), 0);
  // "Downloads/Sorted/.." would resolve to Downloads, which is allowed when written plainly, yet
  // it is refused for its dots. Documents is refused although the private folder inside it is
  // allowed, because permission does not extend to a parent.
  struct Case {
    fs::path dest;
    bool allowed;
  } cases[] = {
      {home / "Downloads", true},
      {home / "Downloads/Sorted", true},
      {home / "Downloads/New/Deeper", true},  // not there yet
      {home / "Documents/Private", true},     // the private folder
      {home / "Documents/Private/Inner", true},
      {home / "Downloads/../../anywhere", false},
      {home / "Downloads/Sorted/..", false},
      {home / "Downloads/away", false},  // a link that leads out of Downloads
      {home / "Downloads/away/deeper", false},
      {home / "Desktop", false},  // switched off
      {home / "Documents", false},
      {elsewhere.path(), false},
      {"relative/folder", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tidy_destination_allowed(scope, c.dest), c.allowed) << c.dest;
}

// The private folder is used as the user wrote it, inside the home folder or not; only the
// memory's own data folder (and what lies inside it) never receives files, whatever the
// setting, and a setting that is relative or climbs with ".." names no place.
TEST_F(ScopeTest, APrivateFolderIsUsedAsWrittenButNeverTheDataFolder) {
  const fs::path data = home / ".local/share/Vellumark";
  fs::create_directories(data);
  // A private folder set to the home folder opens even the switched-off Desktop, and "/" opens the
  // outside tree, but neither opens the data folder beneath it.
  struct Case {
    std::string setting;
    fs::path dest;
    bool allowed;
  } cases[] = {
      {elsewhere.path().string(), elsewhere.path(), true},  // outside the home folder
      {elsewhere.path().string(), elsewhere / "2024", true},
      {(home / "Vault").string(), home / "Vault", true},
      {(home / "Vault").string(), home / "Vault/2024", true},
      {(home / "Vault").string(), home / "Desktop", false},
      {home.path().string(), home / "Desktop", true},
      {"/", elsewhere / "x", true},
      {"~", home / "Desktop", false},
      {"~/Vault", home / "Vault", false},  // relative, as written
      {(home / "Vault/../Desktop").string(), home / "Desktop", false},
      {data.string(), data, false},
      {(data / "Private").string(), data / "Private", false},
      {home.path().string(), data, false},
      {home.path().string(), data / "artifacts", false},
      {"/", data, false},
  };
  for (const auto& c : cases) {
    PrivacySettings s = settings;
    s.private_folder = c.setting;
    TidyFolders known = folders();
    known.data_folder = data;
    EXPECT_EQ(tidy_destination_allowed(tidy_scope(known, s), c.dest), c.allowed)
        << c.setting << " -> " << c.dest;
  }
  // Nor is the data folder reached through one of the allowed folders.
  fs::create_directories(home / "Downloads/Memory");
  // Downloads is a root, so its subfolders are normally allowed. Memory is refused as the data
  // folder while its sibling Other still passes, which shows that the refusal covers just that
  // subtree.
  TidyFolders inside = folders();
  inside.data_folder = home / "Downloads/Memory";
  EXPECT_FALSE(tidy_destination_allowed(tidy_scope(inside, settings), home / "Downloads/Memory"));
  EXPECT_TRUE(tidy_destination_allowed(tidy_scope(inside, settings), home / "Downloads/Other"));
  // Without a known home folder a written private folder still serves.
  PrivacySettings s = settings;
  s.private_folder = elsewhere.path().string();
  TidyFolders no_home = folders();
  no_home.home.reset();
  EXPECT_TRUE(tidy_destination_allowed(tidy_scope(no_home, s), elsewhere.path()));
}

// The data folder is compared by real location. Vault has an innocent spelling but leads into it
// and is refused, while Away is also a link and passes because it leads elsewhere.
TEST_F(ScopeTest, APrivateFolderLinkedIntoTheDataFolderAllowsNothing) {
  const fs::path data = home / ".local/share/Vellumark";
  fs::create_directories(data);
  ASSERT_EQ(::symlink(data.c_str(), (home / "Vault").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (home / "Away").c_str()), 0);
  TidyFolders known = folders();
  known.data_folder = data;
  PrivacySettings s = settings;
  s.private_folder = (home / "Vault").string();
  EXPECT_FALSE(tidy_destination_allowed(tidy_scope(known, s), home / "Vault"));
  s.private_folder = (home / "Away").string();
  EXPECT_TRUE(tidy_destination_allowed(tidy_scope(known, s), home / "Away"));
}

}  // namespace
}  // namespace vellumark
