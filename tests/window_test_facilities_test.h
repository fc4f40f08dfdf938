#pragma once
// The platform of a test that runs the application in a real window on Xvfb: the real clock
// and sleeper (the window's timers and the shell's loop run in real time), with fakes for the
// data folder, the keyring and the user's folders so nothing of the user's is touched.

#include <filesystem>

#include "desktop/platform/facilities.h"
#include "desktop/platform/fake/fake_desktop.h"
#include "desktop/platform/fake/fake_keyring.h"
#include "desktop/platform/linux/system_clock.h"

namespace vellumark::app {

struct WindowTestFacilities {
  SystemClock clock;
  SystemSleeper sleeper;
  FakeDataFolder data_folder;
  FakeKeyring keyring;
  FakeUserFolders folders;
  Facilities platform;

  explicit WindowTestFacilities(std::filesystem::path data_dir) {
    data_folder.dir = std::move(data_dir);
    platform.clock = &clock;
    platform.sleeper = &sleeper;
    platform.data_folder = &data_folder;
    platform.keyring = &keyring;
    platform.folders = &folders;
  }
  WindowTestFacilities(const WindowTestFacilities&) = delete;
  WindowTestFacilities& operator=(const WindowTestFacilities&) = delete;
};

}  // namespace vellumark::app
