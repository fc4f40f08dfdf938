/*
 * Stands in for desktop facilities with small classes whose overrides return or change public
 * members: a test sets a member, and the code under test sees it through the interface. Where a
 * class has a public mutex, its overrides take it, so a test that touches the members while other
 * threads run must hold it too. It must let go of the mutex before calling an override, since
 * std::mutex cannot be locked twice by one thread.
 */
#pragma once
// Fixed answers for the small facilities: power, the frontmost window, the user's folders,
// the data folder, the privacy panes, launch at login and the installed applications. Tests
// set the public members.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/autostart.h"
#include "desktop/platform/browser_hosts.h"
#include "desktop/platform/data_folder.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/front_window.h"
#include "desktop/platform/installed_apps.h"
#include "desktop/platform/power.h"
#include "desktop/platform/privacy_panes.h"

namespace vellumark::app {

class FakePower : public PowerSource {
 public:
  bool on_battery() override { return battery.load(); }
  // Atomic, so a test can switch the power source while another thread polls it.
  std::atomic<bool> battery{false};
};

class FakeFrontWindow : public FrontWindowSource {
 public:
  std::optional<FrontWindow> frontmost_window() override {
    std::lock_guard lock(mutex);
    return window;
  }
  std::mutex mutex;
  std::optional<FrontWindow> window;
};

class FakeUserFolders : public UserFolders {
 public:
  DefaultFolders default_folders() override {
    std::lock_guard lock(mutex);
    return folders;
  }
  std::vector<std::filesystem::path> screenshot_folders() override {
    std::lock_guard lock(mutex);
    // The list has exactly one entry: the screenshots folder if the test set one, otherwise the
    // relative path "Desktop".
    return {folders.screenshots.value_or(std::filesystem::path("Desktop"))};
  }
  bool is_cloud_only(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex);
    // Whole paths are compared as given: listing a folder does not cover the files in it, and
    // "a/../b" does not match "b".
    for (const auto& p : cloud_only)
      if (p == path) return true;
    return false;
  }
  std::optional<std::filesystem::path> home_folder() override {
    std::lock_guard lock(mutex);
    return home;
  }
  std::mutex mutex;
  DefaultFolders folders;
  std::optional<std::filesystem::path> home;
  std::vector<std::filesystem::path> cloud_only;
};

class FakeInstalledApps : public InstalledApps {
 public:
  std::vector<std::string> names() override {
    std::lock_guard lock(mutex);
    return list;
  }
  std::mutex mutex;
  std::vector<std::string> list;
};

// Counts the looks for browsers and answers the extension's builds a test sets.
class FakeBrowserHosts : public BrowserHosts {
 public:
  Result<void> register_hosts() override {
    // Registration succeeds every time; the counter shows how often it was asked for.
    registered += 1;
    return {};
  }
  std::optional<std::filesystem::path> extension_build(std::string_view target) override {
    std::lock_guard lock(mutex);
    if (target == "chromium") return chromium;
    if (target == "firefox") return firefox;
    // An unknown target answers the same as a known one whose build the test left unset.
    return std::nullopt;
  }
  std::atomic<int> registered{0};
  std::mutex mutex;
  std::optional<std::filesystem::path> chromium;
  std::optional<std::filesystem::path> firefox;
};

class FakeDataFolder : public DataFolder {
 public:
  // Read without a lock, so set dir before other threads use this object.
  std::optional<std::filesystem::path> user_data_dir() override { return dir; }
  std::optional<std::filesystem::path> dir;
};

class FakePrivacyPanes : public PrivacyPanes {
 public:
  void open_privacy_settings(std::string_view pane) override {
    std::lock_guard lock(mutex);
    // Kept in call order, with repeats. The copy into a string matters because the view may not
    // outlive the call.
    opened.emplace_back(pane);
  }
  std::mutex mutex;
  std::vector<std::string> opened;
};

class FakeLaunchAtLogin : public LaunchAtLogin {
 public:
  // enable and disable cannot fail; they flip the flag that is_enabled reads, and a test may also
  // preset that flag.
  Result<void> enable() override {
    enabled = true;
    return {};
  }
  Result<void> disable() override {
    enabled = false;
    return {};
  }
  bool is_enabled() override { return enabled.load(); }
  std::atomic<bool> enabled{false};
};

}  // namespace vellumark::app
