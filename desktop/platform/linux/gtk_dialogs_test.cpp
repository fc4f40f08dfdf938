// The desktop's own file chooser, as the tools' open and save dialogs show it: the real
// GtkShell on a private X display, its dialogs answered by keys that xdotool types (Ctrl+L,
// a path, Return; Escape to cancel), as a user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "core/testing/command.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::run_command;

bool shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains =
      static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  const std::string path = std::string("/home/ann/") + name;
  info.filename = path.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FileFilter, MatchesItsExtensionsInAnyCaseUnderItsName) {
  FileDialogOptions options;
  options.filter_name = "Pictures";
  options.extensions = {"jpg", "heic", "tif"};
  GtkFileFilter* filter = file_filter_for(options);
  ASSERT_NE(filter, nullptr);
  g_object_ref_sink(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Pictures");
  for (const char* name : {"a.jpg", "B.JPG", "c.Jpg", "IMG_1.HEIC", "scan.tif"})
    EXPECT_TRUE(shows(filter, name)) << name;
  for (const char* name : {"a.jpeg", "a.jpg.txt", "jpg", "a.png", "a.tiff"})
    EXPECT_FALSE(shows(filter, name)) << name;
  g_object_unref(filter);
  EXPECT_EQ(file_filter_for(FileDialogOptions{}), nullptr) << "no extensions: every file";
}

// Runs xdotool on the test's display; its exit status.
int xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"timeout", "20", "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv).exit_code;
}

// Waits for a window with this title and types into it.
bool answer(const std::string& title, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"search",      "--sync", "--name", "^" + title + "$",
                                   "windowfocus", "--sync", "%1"};
  if (xdotool(args) != 0) return false;
  // The chooser takes keys once it has drawn itself and has the focus.
  std::this_thread::sleep_for(300ms);
  return xdotool(keys) == 0;
}

TEST(FileChooser, TheRealDialogsOpenSaveAndCancel) {
  if (!testing::have_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  testing::Xvfb xvfb;
  testing::DbusDaemon bus;
  testing::TempDir home;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  // GTK's own chooser, not a portal's, is what this display has.
  setenv("GTK_USE_PORTAL", "0", 1);
  testing::write_file(home / "SCAN.PDF", "%PDF-1.4");
  testing::write_file(home / "old.png", "old picture");

  GtkShell shell(GtkShellConfig{"app.vellumark.dialogtest",
                                WindowSpec{.label = "main", .page = "index.html"},
                                "",
                                [](std::string_view) { return std::optional<EmbeddedAsset>(); },
                                {},
                                "dialog-test"});
  std::vector<std::string> problems;
  std::thread driver;
  auto drive = [&] {
    FileDialogOptions pdf;
    pdf.title = "Pick a PDF";
    pdf.filter_name = "PDF";
    pdf.extensions = {"pdf"};
    auto opened = std::async(std::launch::async, [&] { return shell.open(pdf); });
    if (!answer("Pick a PDF", {"key", "ctrl+l", "type", "--delay", "10",
                               (home / "SCAN.PDF").string(), "key", "Return"}))
      problems.push_back("the open dialog did not take the keys");
    const auto paths = opened.get();
    if (paths != std::vector<fs::path>{home / "SCAN.PDF"})
      problems.push_back("the open dialog gave " + std::to_string(paths.size()) + " paths");

    auto cancelled = std::async(std::launch::async, [&] { return shell.open(pdf); });
    if (!answer("Pick a PDF", {"key", "Escape"})) problems.push_back("no dialog to cancel");
    if (!cancelled.get().empty()) problems.push_back("a cancelled dialog gave paths");

    FileDialogOptions png;
    png.title = "Save the recap";
    png.filter_name = "PNG picture";
    png.extensions = {"png"};
    png.suggested_name = "recap.png";
    auto saved = std::async(std::launch::async, [&] { return shell.save(png); });
    if (!answer("Save the recap", {"key", "ctrl+a", "type", "--delay", "10",
                                   (home / "new.png").string(), "key", "Return"}))
      problems.push_back("the save dialog did not take the keys");
    if (saved.get() != std::optional<fs::path>(home / "new.png"))
      problems.push_back("the save dialog did not give the typed path");

    // A name that is taken asks first; refusing there and cancelling gives nothing.
    auto replacing = std::async(std::launch::async, [&] { return shell.save(png); });
    if (!answer("Save the recap", {"key", "ctrl+a", "type", "--delay", "10",
                                   (home / "old.png").string(), "key", "Return"}))
      problems.push_back("the second save dialog did not take the keys");
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "Escape"});  // the question whether to replace old.png
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "Escape"});  // the dialog itself
    if (replacing.wait_for(20s) != std::future_status::ready) {
      problems.push_back("the save dialog did not close");
    } else if (replacing.get()) {
      problems.push_back("refusing to replace a file still saved");
    }
    shell.exit(0);
  };
  const int status = shell.run(
      [&]() -> Result<void> {
        driver = std::thread(drive);
        return {};
      },
      [](std::vector<std::string>, std::string) {}, [](const WindowEvent&) {}, [] {});
  if (driver.joinable()) driver.join();
  EXPECT_EQ(status, 0);
  for (const auto& problem : problems) ADD_FAILURE() << problem;
  EXPECT_EQ(testing::read_file(home / "old.png"), "old picture");
}

}  // namespace
}  // namespace vellumark::app
