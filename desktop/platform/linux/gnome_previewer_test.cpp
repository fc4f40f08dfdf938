// The previewer against a real (private) session bus: a stand-in that owns the previewer's
// name and writes down what it was asked to show, a service file through which the bus
// starts a previewer itself, and neither, where the file goes to the opener.
#include "desktop/platform/linux/gnome_previewer.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/platform/fake/recording_desktop.h"
#include "desktop/platform/linux/bus_stand_in_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::BusStandIn;
using vellumark::testing::ScopedEnv;
using vellumark::testing::TempDir;

constexpr const char* kPreviewerXml =
    "<node><interface name='org.gnome.NautilusPreviewer2'>"
    "<method name='ShowFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='b' direction='in'/></method></interface></node>";

// The bus reads its service folders from XDG_DATA_DIRS when it starts, and GIO the bus
// address at its first use: both point into one private folder for the whole program.
struct World {
  TempDir dir;
  fs::path services = dir / "share" / "dbus-1" / "services";
  bool made = fs::create_directories(services);
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv dirs{"XDG_DATA_DIRS", (dir / "share").string()};
  vellumark::testing::DbusDaemon bus;
  ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};

  // Makes the previewer's name one the bus can start (the program only writes down that it
  // was started), or not.
  void set_activatable(bool on, const fs::path& started) {
    const fs::path file = services / "org.gnome.NautilusPreviewer.service";
    if (on) {
      std::ofstream(file) << "[D-BUS Service]\nName=org.gnome.NautilusPreviewer\n"
                          << "Exec=/bin/sh -c 'echo started > " << started.string() << "'\n";
    } else {
      fs::remove(file);
    }
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(
        c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_object_unref(c);
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

// Polls until `ready` holds, for at most thirty seconds (a loaded machine); the previewer's
// work happens on other threads and processes.
template <class F>
bool eventually(F ready) {
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

fs::path a_file(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  std::ofstream(dir / name) << "x";
  return dir / name;
}

TEST(GnomePreviewerTest, ShowsTheFileInTheRunningPreviewer) {
  World& w = world();
  w.set_activatable(false, w.dir / "unused");
  RecordingOpener opener;
  GnomePreviewer previewer(opener);
  const fs::path file = a_file(w.dir / "docs", "tax 2024.pdf");
  BusStandIn stand_in(w.bus.address(), "org.gnome.NautilusPreviewer",
                      "/org/gnome/NautilusPreviewer", kPreviewerXml);
  ASSERT_TRUE(previewer.preview(file));
  ASSERT_TRUE(eventually([&] { return !stand_in.calls().empty(); }));
  EXPECT_EQ(stand_in.calls(),
            (std::vector<std::string>{"ShowFile ('file://" + (w.dir / "docs").string() +
                                      "/tax%202024.pdf', '', false)"}));
  EXPECT_TRUE(opener.calls().empty());
}

TEST(GnomePreviewerTest, TheBusStartsAPreviewerItKnows) {
  World& w = world();
  const fs::path started = w.dir / "started";
  w.set_activatable(true, started);
  RecordingOpener opener;
  GnomePreviewer previewer(opener);
  ASSERT_TRUE(previewer.preview(a_file(w.dir / "docs", "b.txt")));
  EXPECT_TRUE(eventually([&] { return fs::exists(started); }));
  EXPECT_TRUE(opener.calls().empty());
}

TEST(GnomePreviewerTest, WithoutAPreviewerTheFileOrFolderOpens) {
  World& w = world();
  w.set_activatable(false, w.dir / "unused");
  RecordingOpener opener;
  GnomePreviewer previewer(opener);
  const fs::path file = a_file(w.dir / "docs", "c.txt");
  ASSERT_TRUE(previewer.preview(file));
  ASSERT_TRUE(previewer.preview(w.dir / "docs"));
  EXPECT_EQ(opener.calls(), (std::vector<std::string>{"open_path " + file.string(),
                                                      "open_path " + (w.dir / "docs").string()}));
  // The opener's failure is the preview's.
  opener.fail_with = "no application for this";
  auto failed = previewer.preview(file);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no application for this");
}

}  // namespace
}  // namespace vellumark::app
