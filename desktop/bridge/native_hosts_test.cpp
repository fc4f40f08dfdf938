/*
 * Checks the manifest text, the browser folders, and the searches for the host program and the
 * extension's builds. Registration tests pass a folder list built on a TempDir and a fixed host
 * path, so nothing is registered under the real home folder and the host need not exist. Firefox
 * detection also reads PATH, so the test of that detection replaces PATH through ScopedEnv. The
 * expected manifests are spelled out as literals instead of being built with the code under test,
 * so any change of a byte shows.
 */
#include "desktop/bridge/native_hosts.h"

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/base/program_layout.h"
#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using vellumark::testing::read_file;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// Holds exactly the three built-in identifiers, so the match also needs the two build-time lists
// to add no new one. There is no line feed after the closing brace.
const char kChromeManifest[] =
    "{\n"
    "  \"allowed_origins\": [\n"
    "    \"chrome-extension://ahmdocdngohiodepmklhbaccdnkljhil/\",\n"
    "    \"chrome-extension://kdjnbhfgmplcaeoikfnpjhbgacdlemfo/\",\n"
    "    \"chrome-extension://mhcflnbgjkpoeadigfkhmbjlnoecpgad/\"\n"
    "  ],\n"
    "  \"description\": \"Vellumark \xE2\x80\x94 sends page titles and URLs from this browser "
    "to the Vellumark app on this computer.\",\n"
    "  \"name\": \"app.vellumark.native\",\n"
    "  \"path\": \"/opt/Vellumark/bin/vellumark-native-host\",\n"
    "  \"type\": \"stdio\"\n"
    "}";

// Differs from the Chromium form only in its first member: a bare add-on id in place of origins
// with a scheme and a slash.
const char kFirefoxManifest[] =
    "{\n"
    "  \"allowed_extensions\": [\n"
    "    \"extension@vellumark.app\"\n"
    "  ],\n"
    "  \"description\": \"Vellumark \xE2\x80\x94 sends page titles and URLs from this browser "
    "to the Vellumark app on this computer.\",\n"
    "  \"name\": \"app.vellumark.native\",\n"
    "  \"path\": \"/opt/Vellumark/bin/vellumark-native-host\",\n"
    "  \"type\": \"stdio\"\n"
    "}";

const fs::path kHost = "/opt/Vellumark/bin/vellumark-native-host";

TEST(NativeHosts, ManifestsAreWrittenByteForByte) {
  EXPECT_EQ(*manifest_text(false, kHost), kChromeManifest);
  EXPECT_EQ(*manifest_text(true, kHost), kFirefoxManifest);
  // A path with a quotation mark and a control character is escaped the JSON way.
  EXPECT_NE(manifest_text(false, "/a \"b\"\t/host")->find(R"("path": "/a \"b\"\t/host")"),
            std::string::npos);
  // The byte 0xFF never occurs in UTF-8, so the path cannot be written as a JSON string and the
  // whole manifest is refused.
  auto invalid = manifest_text(false, "/opt/\xff/host");
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().message.find("not valid UTF-8"), std::string::npos);
}

TEST(NativeHosts, OriginsListEachIdentifierOnceAtItsFirstPlace) {
  const std::vector<std::string> expected{
      "chrome-extension://ahmdocdngohiodepmklhbaccdnkljhil/",
      "chrome-extension://kdjnbhfgmplcaeoikfnpjhbgacdlemfo/",
      "chrome-extension://mhcflnbgjkpoeadigfkhmbjlnoecpgad/",
      "chrome-extension://abc/",
      "chrome-extension://def/",
  };
  // The first list yields "abc" and "def": the blank piece and the one after the last comma are
  // dropped. The second list adds nothing, since "abc" is already listed and the other is built
  // in. That makes 3 + 2 = 5 origins.
  EXPECT_EQ(extension_origins(" abc , ,def,", "abc, kdjnbhfgmplcaeoikfnpjhbgacdlemfo"), expected);
  // Empty lists must not produce an origin with an empty identifier.
  EXPECT_EQ(extension_origins("", "").size(), 3u);
}

// The extension's build and the manifests take its identifiers from one file.
TEST(NativeHosts, ManifestsAllowTheExtensionThatTheRepositoryBuilds) {
  // Read at run time from the identity file, so the test fails when the identifiers compiled into
  // the program no longer agree with it.
  auto identity = parse_json(read_file(VELLUMARK_EXTENSION_IDENTITY));
  ASSERT_TRUE(identity) << identity.error().message;
  auto chromium = parse_json(*manifest_text(false, kHost));
  auto firefox = parse_json(*manifest_text(true, kHost));
  ASSERT_TRUE(chromium && firefox);
  // Only index 0 is compared: the extension's own identifier comes first, ahead of the store
  // listings.
  EXPECT_EQ((*chromium)["allowed_origins"][0],
            "chrome-extension://" + (*identity)["chromium_id"].get<std::string>() + "/");
  EXPECT_EQ((*firefox)["allowed_extensions"], Json::array({(*identity)["firefox_id"]}));
}

TEST(NativeHosts, WritesOnlyForInstalledBrowsersInTheirForms) {
  TempDir home;
  fs::create_directories(home / ".config/google-chrome");  // Chrome, without the folder yet
  fs::create_directories(home / ".mozilla");               // Firefox
  // A manifest with other content must be replaced as a whole, with nothing of the old text left.
  write_file(home / ".mozilla/native-messaging-hosts/app.vellumark.native.json",
             "old, longer content");
  // PATH is left as it is here: it matters only for Firefox, which the .mozilla folder already
  // marks as installed.
  ASSERT_TRUE(register_native_hosts(linux_native_host_dirs(home.path()), kHost));

  EXPECT_EQ(
      read_file(home / ".config/google-chrome/NativeMessagingHosts/app.vellumark.native.json"),
      kChromeManifest);
  EXPECT_EQ(read_file(home / ".mozilla/native-messaging-hosts/app.vellumark.native.json"),
            kFirefoxManifest);
  // The browsers' own folders are checked, not just the manifests, because a folder made by
  // mistake would count as an installed browser at the next look.
  EXPECT_FALSE(fs::exists(home / ".config/microsoft-edge"));
  EXPECT_FALSE(fs::exists(home / ".config/BraveSoftware"));
  EXPECT_FALSE(fs::exists(home / ".config/Comet"));
  // Counts regular files in the whole tree: the two manifests. A ".tmp" file that was not renamed
  // would make it three.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 2u);  // no temporary file left behind
}

// Firefox reads its manifest from ~/.mozilla alone, while a Firefox that first ran on a
// fresh home keeps its profiles under ~/.config/mozilla and makes no ~/.mozilla at all.
TEST(NativeHosts, FirefoxGetsItsManifestWhereverItsProfileLivesOrWhenItIsOnThePath) {
  struct Case {
    const char* what;
    const char* folder;   // made under the home folder
    const char* program;  // put in a folder that PATH names
    bool written;
  };
  // The last two rows guard against loose matching: "firefox-helper" must not pass for "firefox",
  // and ~/.config/mozilla without its firefox folder is no sign of Firefox.
  const Case cases[] = {
      {"a profile under ~/.config/mozilla", ".config/mozilla/firefox/ab12.default-esr", nullptr,
       true},
      {"a profile under ~/.mozilla", ".mozilla/firefox/ab12.default", nullptr, true},
      {"Firefox ESR on PATH, never started", nullptr, "firefox-esr", true},
      {"Firefox on PATH", nullptr, "firefox", true},
      {"another program on PATH", nullptr, "firefox-helper", false},
      {"no Firefox", ".config/mozilla/thunderbird", nullptr, false},
  };
  for (const Case& c : cases) {
    TempDir home;
    TempDir bin;
    // Replaces PATH entirely, so a Firefox on the machine running the tests cannot turn the
    // negative cases positive. The relative entry in front must be skipped without ending the
    // search, or the program in the next folder would be missed.
    vellumark::testing::ScopedEnv path("PATH", "relative/bin:" + bin.path().string());
    if (c.folder) fs::create_directories(home / c.folder);
    if (c.program) {
      write_file(bin / c.program, "#!/bin/sh\n");
      // The search counts only files that may be executed, so the permission is set explicitly.
      fs::permissions(bin / c.program, fs::perms::owner_all);
    }
    ASSERT_TRUE(register_native_hosts(linux_native_host_dirs(home.path()), kHost)) << c.what;
    // The same place is expected in each case, even where the profile lies under ~/.config; in
    // those cases registration has to make ~/.mozilla itself.
    const fs::path manifest = home / ".mozilla/native-messaging-hosts/app.vellumark.native.json";
    EXPECT_EQ(fs::exists(manifest), c.written) << c.what;
    if (c.written) EXPECT_EQ(read_file(manifest), kFirefoxManifest) << c.what;
  }
}

// A browser installed or first started while the application runs is found at the next
// look; a manifest that is right already is not written again.
TEST(NativeHosts, ALaterLookFindsNewBrowsersAndLeavesRightManifestsAlone) {
  TempDir home;
  // An empty PATH gives one empty folder name, which is skipped, so no program is found through
  // it.
  vellumark::testing::ScopedEnv path("PATH", "");
  fs::create_directories(home / ".config/google-chrome");
  ASSERT_TRUE(register_native_hosts(linux_native_host_dirs(home.path()), kHost));
  const fs::path chrome = home / ".config/google-chrome/NativeMessagingHosts";
  const fs::path chromium = home / ".config/chromium/NativeMessagingHosts";
  ASSERT_TRUE(fs::exists(chrome / kNativeHostManifest));
  EXPECT_FALSE(fs::exists(chromium));
  const auto written = fs::last_write_time(chrome / kNativeHostManifest);
  // Sets the time back by an hour, so a rewrite would show in the timestamp even when both
  // registrations fall within one tick of the file clock.
  fs::last_write_time(chrome / kNativeHostManifest, written - std::chrono::hours(1));

  // The browser's folder appears between the two calls, as after a first start; the second call
  // has to notice it without any state carried over.
  fs::create_directories(home / ".config/chromium");
  ASSERT_TRUE(register_native_hosts(linux_native_host_dirs(home.path()), kHost));
  EXPECT_EQ(read_file(chromium / kNativeHostManifest), kChromeManifest);
  EXPECT_EQ(fs::last_write_time(chrome / kNativeHostManifest), written - std::chrono::hours(1));
}

TEST(NativeHosts, StopsAtTheFirstFolderItCannotMake) {
  TempDir home;
  fs::create_directories(home / ".config/google-chrome");
  // Does two things at once: the microsoft-edge folder now exists, so Edge counts as installed,
  // and a regular file occupies the path where create_directories needs a folder.
  write_file(home / ".config/microsoft-edge/NativeMessagingHosts", "a file where a folder goes");
  fs::create_directories(home / ".mozilla");
  auto result = register_native_hosts(linux_native_host_dirs(home.path()), kHost);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("microsoft-edge/NativeMessagingHosts"), std::string::npos);
  // Chrome comes before Edge in the list and Firefox after it, so Chrome's manifest stays while
  // Firefox's folder is never reached.
  EXPECT_TRUE(
      fs::exists(home / ".config/google-chrome/NativeMessagingHosts/app.vellumark.native.json"));
  EXPECT_FALSE(fs::exists(home / ".mozilla/native-messaging-hosts"));
}

TEST(NativeHosts, ARelativeHostPathIsRefusedBeforeAnythingIsWritten) {
  TempDir home;
  // With an installed browser present, a missing check would leave a folder behind; without one,
  // the last expectation would hold for the wrong reason.
  fs::create_directories(home / ".config/google-chrome");
  auto result = register_native_hosts(linux_native_host_dirs(home.path()), "vellumark-native-host");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "the native-messaging host's path \"vellumark-native-host\" is not absolute, so no "
            "browser could start it");
  EXPECT_FALSE(fs::exists(home / ".config/google-chrome/NativeMessagingHosts"));
}

TEST(NativeHosts, FoldersOfEachPlatformInTheirOrder) {
  const std::vector<NativeHostDir> linux_dirs{
      {"/h/.config/google-chrome/NativeMessagingHosts", false},
      {"/h/.config/chromium/NativeMessagingHosts", false},
      {"/h/.config/microsoft-edge/NativeMessagingHosts", false},
      {"/h/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
      {"/h/.mozilla/native-messaging-hosts",
       true,
       {"/h/.config/mozilla/firefox"},
       {"firefox", "firefox-esr"}},
      {"/h/.config/Comet/NativeMessagingHosts", false},
  };
  // The defaulted comparison covers all members, so the order, the Firefox flag and the extra
  // signs of installation are checked together.
  EXPECT_EQ(linux_native_host_dirs("/h"), linux_dirs);
  const std::vector<NativeHostDir> macos_dirs{
      {"/h/Library/Application Support/Google/Chrome/NativeMessagingHosts", false},
      {"/h/Library/Application Support/Microsoft Edge/NativeMessagingHosts", false},
      {"/h/Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
      {"/h/Library/Application Support/Mozilla/NativeMessagingHosts", true},
      {"/h/Library/Application Support/Comet/NativeMessagingHosts", false},
  };
  // The lists are built from the path given, without a look at the system, so the macOS layout can
  // be checked on Linux too.
  EXPECT_EQ(macos_native_host_dirs("/h"), macos_dirs);
}

TEST(NativeHosts, TheHomeFolderAndTheHostProgramAreFoundFromTheSystem) {
  {
    vellumark::testing::ScopedEnv home("HOME", "/home/ann");
    // The value is taken as it stands; the folder need not exist.
    EXPECT_EQ(home_folder(), "/home/ann");
    EXPECT_EQ(native_host_dirs().front().folder,
              "/home/ann/.config/google-chrome/NativeMessagingHosts");
    // An empty HOME counts as unset; taken literally it would make the manifest folders relative
    // to the working folder.
    home.set("");
    EXPECT_FALSE(home_folder().empty());  // the user database's entry
  }
}

// An installed program names its own installation's host, wherever the tree was unpacked,
// and never one that lies beside it.
TEST(NativeHosts, AnInstalledProgramNamesTheHostAmongItsHelpers) {
  TempDir dir;
  const fs::path program = dir / "root/usr/bin/vellumark";
  const fs::path helpers = installed_layout(program).helpers;
  fs::create_directories(helpers);
  // A runnable decoy beside the program. The search for a program outside an installation would
  // accept it; here it must be ignored even while the helpers folder is still empty.
  write_file(program.parent_path() / "vellumark-native-host", "#!/bin/sh\n");
  fs::permissions(program.parent_path() / "vellumark-native-host", fs::perms::owner_all);
  auto missing = find_native_host(program);
  ASSERT_FALSE(missing) << "the one beside is not the installation's";
  // The message must name the helpers place, which shows where the host was expected.
  EXPECT_NE(missing.error().message.find((helpers / "vellumark-native-host").string()),
            std::string::npos)
      << missing.error().message;
  write_file(helpers / "vellumark-native-host", "#!/bin/sh\n");
  fs::permissions(helpers / "vellumark-native-host", fs::perms::owner_all);
  auto host = find_native_host(program);
  ASSERT_TRUE(host) << to_string(host.error());
  EXPECT_EQ(*host, helpers / "vellumark-native-host");
}

// Where a program of the build tree (or of an update's folder) looks for the host: beside
// it, else in the build's bin/ beside the program's folder; a file that cannot be run does
// not count.
TEST(NativeHosts, TheHostIsFoundBesideTheProgramOrInTheBuildsBinFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, fs::perms>> files;  // under the temporary folder
    const char* found;                                     // none: an error
  };
  const fs::perms run = fs::perms::owner_all;
  const fs::perms read_only = fs::perms::owner_read;
  // "both" fixes the order, the program's own folder before bin/. "not runnable" has a regular
  // file without the execute permission, so only the access check can reject it.
  const Case cases[] = {
      {"installed", {{"app/vellumark-native-host", run}}, "app/vellumark-native-host"},
      {"built", {{"bin/vellumark-native-host", run}}, "bin/vellumark-native-host"},
      {"both",
       {{"app/vellumark-native-host", run}, {"bin/vellumark-native-host", run}},
       "app/vellumark-native-host"},
      {"not runnable", {{"app/vellumark-native-host", read_only}}, nullptr},
      {"missing", {}, nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "app");
    for (const auto& [file, perms] : c.files) {
      write_file(dir / file, "#!/bin/sh\n");
      fs::permissions(dir / file, perms);
    }
    // Only the path is passed on; no program file is created at app/vellumark.
    auto host = find_native_host(dir / "app/vellumark");
    if (c.found) {
      ASSERT_TRUE(host) << c.name << ": " << to_string(host.error());
      EXPECT_EQ(*host, dir / c.found) << c.name;
    } else {
      ASSERT_FALSE(host) << c.name;
      // bin/ is the second and last place tried, so finding it in the message shows that the
      // search went through both.
      EXPECT_NE(host.error().message.find((dir / "bin/vellumark-native-host").string()),
                std::string::npos)
          << c.name << ": the error names where it looked: " << host.error().message;
    }
  }
}

// An installed program (the host among the internal binaries, the extension's builds among
// the resources, both under its prefix) finds its own parts wherever the tree lies; a build
// it lacks is taken from the repository's build.
TEST(NativeHosts, AnInstalledProgramFindsItsHostAndExtensionBuildsUnderItsPrefix) {
  TempDir dir;
  const fs::path program = dir / "unpacked/usr/bin/vellumark";
  const ProgramLayout layout = installed_layout(program);
  fs::create_directories(program.parent_path());
  fs::create_directories(layout.helpers);
  write_file(layout.helpers / "vellumark-native-host", "#!/bin/sh\n");
  fs::permissions(layout.helpers / "vellumark-native-host", fs::perms::owner_all);
  // Chromium has a build only in the installation and Firefox only in the repository, so each
  // lookup below can succeed in one place alone.
  write_file(layout.resources / "extension/chromium/manifest.json", "{}");
  write_file(dir / "repository/firefox/manifest.json", "{}");
  fs::create_directories(dir / "repository/chromium");  // no manifest: not a build

  auto host = find_native_host(program);
  ASSERT_TRUE(host) << to_string(host.error());
  EXPECT_EQ(*host, layout.helpers / "vellumark-native-host");
  EXPECT_EQ(find_extension_build(program, "chromium", dir / "repository"),
            layout.resources / "extension/chromium");
  EXPECT_EQ(find_extension_build(program, "firefox", dir / "repository"),
            dir / "repository/firefox");
  // This path lies outside the installation, so its resources hold no build, and the repository's
  // chromium folder has no manifest.json: both places miss.
  EXPECT_EQ(find_extension_build(dir / "elsewhere/vellumark", "chromium", dir / "repository"),
            std::nullopt);
  EXPECT_EQ(find_extension_build(program, "safari", dir / "repository"), std::nullopt);
  // The installation has no Firefox build and the relative repository path is skipped, so the
  // answer does not depend on the working folder.
  EXPECT_EQ(find_extension_build(program, "firefox", "relative/build"), std::nullopt);
}

}  // namespace
}  // namespace vellumark::app
