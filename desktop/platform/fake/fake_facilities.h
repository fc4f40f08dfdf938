#pragma once
// The platform facilities of a test: a fake clock that starts at 2026-03-07 14:20 UTC and the
// fakes of power, the frontmost window, the user's folders, the data folder, the keyring,
// the privacy panes, launch at login, self-update and the browsers' manifests, wired into
// `platform`. Tests that need
// more set the other members of `platform` themselves.

#include <chrono>

#include "desktop/platform/facilities.h"
#include "desktop/platform/fake/fake_clock.h"
#include "desktop/platform/fake/fake_desktop.h"
#include "desktop/platform/fake/fake_keyring.h"
#include "desktop/platform/fake/fake_self_update.h"

namespace vellumark::app {

struct FakeFacilities {
  FakeClock clock{DateTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 7)) +
                  std::chrono::hours(14) + std::chrono::minutes(20)};
  FakeSleeper sleeper{&clock};
  FakePower power;
  FakeFrontWindow front;
  FakeUserFolders folders;
  FakeDataFolder data_folder;
  FakeKeyring keyring;
  FakePrivacyPanes panes;
  FakeLaunchAtLogin login;
  FakeSelfUpdate self_update;
  FakeBrowserHosts browser_hosts;
  Facilities platform;

  FakeFacilities() {
    platform.clock = &clock;
    platform.sleeper = &sleeper;
    platform.power = &power;
    platform.front_window = &front;
    platform.folders = &folders;
    platform.data_folder = &data_folder;
    platform.keyring = &keyring;
    platform.privacy_panes = &panes;
    platform.launch_at_login = &login;
    platform.self_update = &self_update;
    platform.browser_hosts = &browser_hosts;
  }
  FakeFacilities(const FakeFacilities&) = delete;
  FakeFacilities& operator=(const FakeFacilities&) = delete;
};

}  // namespace vellumark::app
