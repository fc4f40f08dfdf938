// The opener against the real GIO and a real (private) session bus: desktop entries in a
// private data folder that write down what they were started with, and a file manager
// service on the bus that writes down what it was asked to show.
#include "desktop/platform/linux/gio_opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/platform/linux/launch_environment.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using vellumark::testing::ScopedEnv;
using vellumark::testing::TempDir;

// An application entry whose program writes its arguments into `out`.
void write_entry(const fs::path& file, const fs::path& out, bool takes_uri = true) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Recorder\n"
                      << "Exec=sh -c 'echo \"$0\" > " << out.string() << "' "
                      << (takes_uri ? "%u" : "started") << "\n";
}

// Waits until the started program wrote its file (it runs on its own); "" when it never
// did within the bound.
std::string wait_for(const fs::path& file) {
  for (int i = 0; i < 3000; ++i) {  // 30 s at most
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// org.freedesktop.FileManager1 on the bus, served on a thread of its own; records the
// URIs of each ShowItems.
class FileManagerService {
 public:
  explicit FileManagerService(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    thread_ = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context_);
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      static const char* xml =
          "<node><interface name='org.freedesktop.FileManager1'>"
          "<method name='ShowItems'><arg type='as' direction='in'/>"
          "<arg type='s' direction='in'/></method></interface></node>";
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<FileManagerService*>(data);
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(self->mutex_);
            while (g_variant_iter_next(uris, "&s", &uri)) self->shown_.emplace_back(uri);
            g_variant_iter_free(uris);
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          nullptr,
          nullptr,
          {}};
      g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      GVariant* owned = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
      ready.set_value();
      g_main_loop_run(loop_);
      g_object_unref(connection_);
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~FileManagerService() {
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

// One private world for the whole program: GIO reads the data folders and the bus address
// once, at its first use.
struct World {
  TempDir dir;
  vellumark::testing::DbusDaemon bus;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv dirs{"XDG_DATA_DIRS", (dir / "none").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  fs::path apps = dir / "data" / "applications";
  World() {
    write_entry(apps / "vm-browser.desktop", dir / "browser.out");
    write_entry(apps / "vm-folders.desktop", dir / "folders.out");
    write_entry(dir / "elsewhere" / "vm-app.desktop", dir / "app.out", false);
    // What it was started with: one variable a line.
    fs::create_directories(apps);
    std::ofstream(apps / "vm-env.desktop")
        << "[Desktop Entry]\nType=Application\nName=Environment\n"
        << "Exec=sh -c 'env > \"$0.part\" && mv \"$0.part\" \"$0\"' " << (dir / "env.out").string()
        << "\n";
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=vm-folders.desktop\n"
        << "x-scheme-handler/tel=vm-env.desktop\n"
        << "text/plain=vm-term.desktop\n";
    // An application that runs in a terminal.
    std::ofstream(apps / "vm-term.desktop")
        << "[Desktop Entry]\nType=Application\nName=Terminal Editor\nTerminal=true\n"
        << "Exec=/bin/sh -c 'echo \"$0\" > " << (dir / "term.out").string() << "' %f\n";
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

TEST(GioOpenerTest, OpensWithTheFirstInstalledEntryOrFails) {
  World& w = world();
  GioOpener opener;
  EXPECT_TRUE(opener.has_application("vm-browser"));
  EXPECT_TRUE(opener.has_application("vm-browser.desktop"));
  EXPECT_FALSE(opener.has_application("not-installed"));
  ASSERT_TRUE(opener.open_url_with("https://example.test/a?b=1", {"not-installed", "vm-browser"}));
  EXPECT_EQ(wait_for(w.dir / "browser.out"), "https://example.test/a?b=1");
  auto none = opener.open_url_with("https://example.test/", {"not-installed", "also-not"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "none of these applications is installed: not-installed, also-not");
  EXPECT_FALSE(opener.open_url_with("file:///etc/passwd", {"vm-browser"}));
}

TEST(GioOpenerTest, LaunchesAnEntryByItsFile) {
  World& w = world();
  GioOpener opener;
  ASSERT_TRUE(opener.launch_entry(w.dir / "elsewhere" / "vm-app.desktop"));
  EXPECT_EQ(wait_for(w.dir / "app.out"), "started");
  EXPECT_FALSE(opener.launch_entry(w.dir / "missing.desktop"));
}

// The variables set for our own processes stay out of what the opener starts; a value the
// user had set before is theirs, and is handed on.
TEST(GioOpenerTest, ProgramsStartWithoutTheVariablesSetForOurOwnProcesses) {
  World& w = world();
  ScopedEnv users{"VM_TEST_USERS_OWN", "theirs"};
  set_for_own_processes("VM_TEST_USERS_OWN", "ours");
  set_for_own_processes("VM_TEST_SET_FOR_US", "ours");
  ASSERT_STREQ(g_getenv("VM_TEST_USERS_OWN"), "theirs");
  ASSERT_STREQ(g_getenv("VM_TEST_SET_FOR_US"), "ours");

  const fs::path entry = w.apps / "vm-env.desktop";
  GioOpener opener;
  const std::pair<const char*, std::function<Result<void>()>> launches[] = {
      {"launch_entry", [&] { return opener.launch_entry(entry); }},
      {"open_url_with", [&] { return opener.open_url_with("https://a.test/", {"vm-env"}); }},
      {"open_url", [&] { return opener.open_url("tel:555"); }},
  };
  for (const auto& [name, start] : launches) {
    fs::remove(w.dir / "env.out");
    ASSERT_TRUE(start()) << name;
    ASSERT_FALSE(wait_for(w.dir / "env.out").empty()) << name;
    std::ifstream in(w.dir / "env.out");
    std::set<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.insert(line);
    EXPECT_TRUE(lines.contains("VM_TEST_USERS_OWN=theirs")) << name;
    EXPECT_FALSE(std::ranges::any_of(lines, [](const std::string& l) {
      return l.starts_with("VM_TEST_SET_FOR_US=");
    })) << name;
  }
  const auto restarted = user_environment();
  EXPECT_NE(std::ranges::find(restarted, "VM_TEST_USERS_OWN=theirs"), restarted.end());
  EXPECT_FALSE(std::ranges::any_of(
      restarted, [](const std::string& e) { return e.starts_with("VM_TEST_SET_FOR_US="); }));
}

// A file that no application opens, or whose application cannot start, is not opened in
// silence: the failure names the file and says why.
TEST(GioOpenerTest, AFileThatCannotBeOpenedSaysWhy) {
  World& w = world();
  GioOpener opener;
  const fs::path binary = w.dir / "files" / "data.qqqz";
  fs::create_directories(binary.parent_path());
  {
    std::ofstream out(binary, std::ios::binary);
    for (int i = 0; i < 256; ++i) out.put(static_cast<char>(i));
  }
  auto none = opener.open_path(binary);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No application on this computer opens “data.qqqz”.");

  const fs::path text = w.dir / "files" / "notes.txt";
  std::ofstream(text) << "plain words\n";
  // No terminal anywhere on the search path.
  ScopedEnv path{"PATH", (w.dir / "no-programs").string()};
  auto no_terminal = opener.open_path(text);
  ASSERT_FALSE(no_terminal);
  EXPECT_TRUE(no_terminal.error().message.starts_with(
      "“notes.txt” opens with Terminal Editor, which could not be started: "))
      << no_terminal.error().message;
  EXPECT_TRUE(no_terminal.error().message.ends_with("."));
  EXPECT_FALSE(fs::exists(w.dir / "term.out"));
}

TEST(GioOpenerTest, RevealsThroughTheFileManagerElseOpensTheFolder) {
  World& w = world();
  GioOpener opener;
  const fs::path file = w.dir / "docs" / "tax 2024.pdf";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  // No file manager on the bus: the folder opens with the default folder application.
  ASSERT_TRUE(opener.reveal_path(file));
  // (GIO hands a local folder to the application as its path.)
  EXPECT_EQ(wait_for(w.dir / "folders.out"), (w.dir / "docs").string());
  {
    FileManagerService service(w.bus.address());
    ASSERT_TRUE(opener.reveal_path(file));
    EXPECT_EQ(service.shown(), (std::vector<std::string>{"file://" + (w.dir / "docs").string() +
                                                         "/tax%202024.pdf"}));
  }
}

}  // namespace
}  // namespace vellumark::app
