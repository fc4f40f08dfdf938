/*
 * Runs the set-up hook against a recording shell and a temporary home folder, then judges it by
 * the shell's call list, the files on disk and the values in the store. The fixture leaves the
 * threads out and replaces two parts with recorders, so the order of steps can be compared as
 * plain strings. The window-event tests skip set-up and call the handlers on a ready TestApp,
 * clearing the call list first so that only the calls of the action under test are compared. Work
 * posted to the event loop appears in that list only after run_pending.
 */
#include "desktop/app/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/store/space_reserve.h"
#include "core/testing/tiny_model.h"
#include "desktop/app/config.h"
#include "desktop/app/database_key.h"
#include "desktop/app/window.h"
#include "desktop/state/app_harness_test.h"
#include "desktop/state/data_dir.h"
#include "desktop/tray/tray.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

class SetupTest : public ::testing::Test {
 protected:
  testing::TestApp t;
  vellumark::testing::TempDir home;
  AppParts parts;
  std::vector<std::string> steps;

  SetupTest() {
    // The shell makes the configured main window, hidden, before it calls the set-up hook.
    (void)t.shell.create_window(app_config().main_window);
    // parts.data_dir stays empty, so set-up asks the platform for the folder and gets this one;
    // the application's own folder is "Vellumark" below it.
    t.data_folder.dir = home.path() / "share";
    // Running workers could add shell calls of their own at varying moments, and the exact call
    // lists compared below would no longer be stable.
    parts.start_threads = false;
    // Both recorders capture the fixture, so they may run only while it lives; a test that needs a
    // failing part assigns its own function over them.
    parts.register_native_hosts = [this]() -> Result<void> {
      steps.push_back("manifests");
      return {};
    };
    parts.start_browser_bridge = [this](const AppHandle& app) -> Result<void> {
      // The text depends on the handle received, so the recorded step also shows whether the state
      // was already in place when the bridge started.
      steps.push_back(app.state ? "bridge with state" : "bridge");
      return {};
    };
  }
};

TEST_F(SetupTest, StepsRunInTheirOrderAndTheMainWindowShowsLast) {
  auto app = setup_app(t.shell, t.platform, parts);
  ASSERT_TRUE(app) << to_string(app.error());
  EXPECT_EQ(steps, (std::vector<std::string>{"manifests", "bridge with state"}));
  // The first entry comes from the fixture's constructor, the rest from setup_app. The policy
  // starts as accessory and turns regular only just before the main window is shown.
  EXPECT_EQ(
      t.shell.calls(),
      (std::vector<std::string>{
          "create_window main hidden",
          "activation_policy accessory",
          "set_app_menu [Vellumark: hide - quit] [Edit: undo redo - cut copy paste select_all]",
          "create_tray vellumark-tray Vellumark",
          "create_window quick hidden",
          "set_window_pinned quick true",
          "register_shortcut Alt+Space",
          "activation_policy regular",
          "show_window main",
          "unminimize_window main",
          "focus_window main",
      }));
  // Activation is posted to the event loop rather than called directly, which is why it is missing
  // from the list above and appears only now.
  t.shell.run_pending();
  EXPECT_EQ(t.shell.calls().back(), "activate_app");
  EXPECT_FALSE(app->state->capturing->load()) << "no consent yet";
  auto e = app->state->engine->lock();
  EXPECT_EQ(e->store().data_dir(), home.path() / "share" / "Vellumark");
  // A fresh folder has nothing to recover, so no notice may be left; the recovery test below is
  // the counterpart.
  EXPECT_EQ(e->store().kv_get("startup_notice").value(), std::nullopt);
  // The room a deletion on a full disk needs is kept from the start.
  struct stat st {};
  ASSERT_EQ(::stat((home.path() / "share" / "Vellumark" / kSpaceReserveName).c_str(), &st), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size. It measures the
  // space really allocated, so a sparse file that merely has the right length would fail here.
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_blocks) * 512, kSpaceReserveBytes);
}

// A data folder moved to another disk and linked back: everything acts on the folder the link
// names, so erasing the memory erases it there.
TEST_F(SetupTest, ADataFolderBehindALinkIsUsedAsTheFolderItNames) {
  // Declared before the handle, so the folder behind the link is removed only after the
  // application's state has let go of it.
  vellumark::testing::TempDir disk;
  fs::create_directories(home.path() / "share");
  fs::create_directory_symlink(disk.path(), home.path() / "share" / "Vellumark");
  auto app = setup_app(t.shell, t.platform, parts);
  ASSERT_TRUE(app) << to_string(app.error());
  // The expected path is made canonical too, because the temporary folder may itself be reached
  // through a link on some systems.
  EXPECT_EQ(app->state->data_dir, fs::canonical(disk.path()));
  auto e = app->state->engine->lock();
  EXPECT_EQ(e->store().data_dir(), fs::canonical(disk.path()));
  EXPECT_TRUE(fs::exists(disk.path() / "memory.sqlite"));
}

TEST_F(SetupTest, AStartAtLoginKeepsTheMainWindowHidden) {
  t.shell.arguments = {"--background"};
  // The handle is a temporary and is gone after this line; the checks below need only the shell's
  // recorded calls.
  ASSERT_TRUE(setup_app(t.shell, t.platform, parts));
  EXPECT_TRUE(t.shell.calls_starting("activation_policy regular").empty());
  EXPECT_TRUE(t.shell.calls_starting("show_window").empty());
}

// The scope ends the first run before the second begins: the engine lock is released first, then
// the handle, both in reverse order of declaration. The second start then meets a closed memory on
// disk, as after a real quit.
TEST_F(SetupTest, TheDeleteMarkerGivesAnEmptyMemory) {
  {
    auto first = setup_app(t.shell, t.platform, parts);
    ASSERT_TRUE(first);
    auto e = first->state->engine->lock();
    ASSERT_TRUE(e->store().kv_set("consent_given_at", "x"));
  }
  const fs::path dir = home.path() / "share" / "Vellumark";
  vellumark::testing::write_file(dir / "artifacts" / "thumbs" / "9.jpg", "jpeg");
  vellumark::testing::write_file(dir / ".delete-on-next-launch", "");
  auto second = setup_app(t.shell, t.platform, parts);
  ASSERT_TRUE(second) << to_string(second.error());
  EXPECT_FALSE(fs::exists(dir / "artifacts" / "thumbs" / "9.jpg"));
  // The marker must go along with the data; if it stayed, the next start would erase the memory
  // again.
  EXPECT_FALSE(fs::exists(dir / ".delete-on-next-launch"));
  auto e = second->state->engine->lock();
  EXPECT_EQ(e->store().kv_get("consent_given_at").value(), std::nullopt);
}

TEST_F(SetupTest, AStoreThatCannotOpenStopsBeforeAnyTrayOrWindow) {
  // The keyring fails while a memory file already exists, so the start is refused with the
  // keyring's message instead of going on with a new memory.
  t.keyring.fail_reads("keyring locked");
  ASSERT_TRUE(make_data_dir(home.path() / "share" / "Vellumark"));
  vellumark::testing::write_file(home.path() / "share" / "Vellumark" / "memory.sqlite", "x");
  auto app = setup_app(t.shell, t.platform, parts);
  ASSERT_FALSE(app);
  EXPECT_NE(to_string(app.error()).find("keyring locked"), std::string::npos);
  // Neither recorder ran, which places the opening of the store ahead of both the manifests and
  // the bridge.
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(t.shell.calls_starting("create_tray").empty());
  // Only the shell's own main window, made before set-up.
  EXPECT_EQ(t.shell.calls_starting("create_window"),
            std::vector<std::string>{"create_window main hidden"});
}

TEST_F(SetupTest, ARecoveredMemoryLeavesItsNoticeForThePage) {
  const fs::path dir = home.path() / "share" / "Vellumark";
  ASSERT_TRUE(make_data_dir(dir));
  // Creates a memory under a key that set-up does not use. The result is a temporary, so the store
  // is closed again before setup_app opens the same folder.
  ASSERT_TRUE(Store::open(dir, std::string(32, 'z')));
  auto app = setup_app(t.shell, t.platform, parts);
  ASSERT_TRUE(app);
  auto e = app->state->engine->lock();
  EXPECT_EQ(e->store().kv_get("startup_notice").value(), std::string(kStartupNotice));
}

TEST_F(SetupTest, FailingBridgeShortcutAndQuickWindowStillGiveARunningApplication) {
  parts.register_native_hosts = [] { return Result<void>(fail("read-only folder")); };
  parts.start_browser_bridge = [](const AppHandle&) {
    return Result<void>(fail("socket path too long"));
  };
  t.shell.fail_shortcut = "held by another application";
  // Set after the constructor has made the main window, so it affects only the windows that set-up
  // itself creates.
  t.shell.fail_window = "no display";
  auto app = setup_app(t.shell, t.platform, parts);
  ASSERT_TRUE(app) << to_string(app.error());
  EXPECT_EQ(t.shell.calls_starting("create_tray").size(), 1u);
}

TEST_F(SetupTest, MenuAndTrayFailuresStopTheStart) {
  t.shell.fail_menu = "no menu bar";
  EXPECT_FALSE(setup_app(t.shell, t.platform, parts));
  // Without this reset the second call would fail at the menu again and never reach the tray. The
  // message check below confirms which step failed.
  t.shell.fail_menu.reset();
  t.shell.fail_tray = "no tray";
  auto app = setup_app(t.shell, t.platform, parts);
  ASSERT_FALSE(app);
  EXPECT_NE(to_string(app.error()).find("no tray"), std::string::npos);
}

TEST_F(SetupTest, WithoutAHomeTheDataFolderIsUnderTheCurrentFolder) {
  FakeDataFolder none;
  EXPECT_EQ(app_data_dir(none), fs::path("Vellumark"));
}

// The folders are filled step by step, so each expectation differs from the one before by a single
// change on disk or in the shell.
TEST_F(SetupTest, TheModelIsLookedForInTheDataFolderThenTheResourceFolder) {
  const fs::path data = home.path() / "data";
  const fs::path shipped = home.path() / "share" / "resources" / "models" / "minilm";
  const fs::path added = data / "resources" / "models" / "minilm";
  EXPECT_EQ(load_semantic_model(t.shell, data), nullptr) << "no resource folder";
  t.shell.resources = home.path() / "share";
  EXPECT_EQ(load_semantic_model(t.shell, data), nullptr) << "no model files";
  vellumark::testing::write_tiny_model(shipped);
  EXPECT_NE(load_semantic_model(t.shell, data), nullptr) << "the shipped model";
  // A weights file the user added is the one loaded, even when it does not load.
  vellumark::testing::write_file(added / "model.safetensors", "not weights");
  // The shipped model is still present and loadable, yet the result is null: the folder is chosen
  // by the presence of its weights file, and a failed load does not fall back to the other folder.
  EXPECT_EQ(load_semantic_model(t.shell, data), nullptr) << "the user's unloadable model";
  // Overwrites the broken weights with loadable ones. The resource folder is then taken away, so a
  // model can only come from the data folder.
  vellumark::testing::write_tiny_model(added);
  t.shell.resources.reset();
  EXPECT_NE(load_semantic_model(t.shell, data), nullptr) << "the user's model alone";
}

// ---- the window-event handler ----

TEST(WindowEventsTest, CloseHintDecidesBetweenHidingAndTheHint) {
  struct Case {
    std::optional<std::string> shown;
    bool onboarding_done;
    bool hint;
  };
  // A count below 3 gives the hint once onboarding is done: "2" hints, "3" and "+3" hide.
  // Unreadable text hints as if none had been shown. 4294967296 is one past the largest unsigned
  // 32-bit value and also hints, although read as a wider number it would be over the limit like
  // "99".
  const Case cases[] = {
      {std::nullopt, false, false}, {std::nullopt, true, true}, {"2", true, true},
      {"3", true, false},           {"+3", true, false},        {"99", true, false},
      {"junk", true, true},         {"4294967296", true, true},
  };
  for (const auto& c : cases) {
    // A new application per case keeps stored values and recorded calls from leaking into the next
    // one.
    testing::TestApp t;
    if (c.shown) t.kv_set("close_hints_shown", *c.shown);
    if (c.onboarding_done) t.kv_set("onboarding_done", "1");
    on_window_event(t.app, WindowEvent{"main", WindowEvent::Kind::close_requested, {}});
    const bool hinted = !t.shell.calls_starting("emit close-hint").empty();
    EXPECT_EQ(hinted, c.hint) << c.shown.value_or("none");
    // Exactly one of the two happens: with the hint the window stays open, without it the window
    // is hidden.
    EXPECT_EQ(!t.shell.calls_starting("hide_window main").empty(), !c.hint);
    EXPECT_TRUE(t.shell.calls_starting("exit").empty()) << "closing never quits";
  }
}

TEST(WindowEventsTest, QuickLosesFocusAndDropsAreAnnouncedAndOthersIgnored) {
  testing::TestApp t;
  ASSERT_TRUE(t.shell.create_window(quick_window_spec()));
  t.shell.show_window(kQuickWindow);
  t.shell.clear_calls();
  on_window_event(t.app, WindowEvent{"quick", WindowEvent::Kind::focus_lost, {}});
  EXPECT_EQ(t.shell.calls(),
            (std::vector<std::string>{"hide_window quick", "emit_to quick quick-hidden null"}));
  t.shell.run_pending();
  // Stops the test here if nothing was recorded, since back() on an empty vector is undefined.
  ASSERT_FALSE(t.shell.calls().empty());
  EXPECT_EQ(t.shell.calls().back(), "hide_app") << "the main window is hidden too";
  t.shell.clear_calls();
  on_window_event(t.app, WindowEvent{"main", WindowEvent::Kind::files_dropped, {"/a b.pdf", "/c"}});
  EXPECT_EQ(t.shell.calls(), std::vector<std::string>{"emit files-dropped [\"/a b.pdf\",\"/c\"]"});
  t.shell.clear_calls();
  // Label and kind decide together: these three pairs swap kinds that are handled for one window
  // onto another, and none may cause a call.
  on_window_event(t.app, WindowEvent{"main", WindowEvent::Kind::focus_lost, {}});
  on_window_event(t.app, WindowEvent{"quick", WindowEvent::Kind::close_requested, {}});
  on_window_event(t.app, WindowEvent{"grab-card", WindowEvent::Kind::files_dropped, {"/x"}});
  EXPECT_TRUE(t.shell.calls().empty());
}

TEST(WindowEventsTest, ShowMainWindowEmitsNavigateOnlyWithARoute) {
  testing::TestApp t;
  ASSERT_TRUE(t.shell.create_window(app_config().main_window));
  t.shell.clear_calls();
  show_main_window(t.app);
  EXPECT_EQ(t.shell.calls(),
            (std::vector<std::string>{"activation_policy regular", "show_window main",
                                      "unminimize_window main", "focus_window main"}));
  t.shell.clear_calls();
  // The arguments of a second launch are not taken as a route, so the window comes forward without
  // a navigate event.
  on_second_launch(t.app, {"--anything"}, "/tmp");
  EXPECT_TRUE(t.shell.calls_starting("emit").empty());
  show_main_window(t.app, "settings/privacy");
  EXPECT_EQ(t.shell.calls_starting("emit"),
            std::vector<std::string>{"emit_to main navigate \"settings/privacy\""});
}

TEST(WindowEventsTest, TheShortcutFollowsPracticeConsentAndTheChosenWindow) {
  testing::TestApp t;
  // Practice comes before the consent check: the press is only announced to the page, and no
  // window is touched.
  t.state().shortcut_practice = true;
  on_global_shortcut(t.app);
  EXPECT_EQ(t.shell.calls(), std::vector<std::string>{"emit shortcut-pressed null"});
  t.state().shortcut_practice = false;
  t.shell.clear_calls();
  on_global_shortcut(t.app);
  EXPECT_EQ(t.shell.calls().front(), "activation_policy regular") << "before consent: main window";
  t.kv_set("consent_given_at", "x");
  t.kv_set("onboarding_done", "1");
  ASSERT_TRUE(t.shell.create_window(WindowSpec{.label = "quick"}));
  t.shell.clear_calls();
  on_global_shortcut(t.app);
  EXPECT_EQ(t.shell.calls_starting("emit"),
            std::vector<std::string>{"emit_to quick quick-show \"\""});
  t.shell.clear_calls();
  // The first press left the quick window visible, and that visibility turns this press into a
  // hide.
  on_global_shortcut(t.app);
  EXPECT_EQ(t.shell.calls().front(), "hide_window quick") << "a second press hides it";
}

// ---- the built-in configuration ----

TEST(ConfigTest, TheConfigurationHoldsItsFixedValues) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.identifier, "app.vellumark.desktop");
  EXPECT_EQ(c.version, "2.4.2");
  EXPECT_EQ(c.version_text(), c.version);
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.page, "index.html");
  EXPECT_FALSE(c.main_window.visible);
  EXPECT_EQ(std::make_pair(c.main_window.width, c.main_window.height), std::make_pair(1100, 720));
  EXPECT_EQ(std::make_pair(c.main_window.min_width, c.main_window.min_height),
            std::make_pair(860, 560));
  // The length covers the whole policy while the next line compares only its beginning, so an edit
  // further along that changes the length is noticed too. A deliberate edit has to update this
  // number.
  EXPECT_EQ(c.content_security_policy.size(), 162u);
  EXPECT_TRUE(c.content_security_policy.starts_with("default-src 'self'; img-src 'self' data:;"));
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  EXPECT_TRUE(c.updater.endpoint.starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoint.ends_with("/updates/latest.json"));
}

}  // namespace
}  // namespace vellumark::app
