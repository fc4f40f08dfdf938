// The desktop's own file chooser as the tools' commands show it: pick_files and save_png on
// the real GtkShell on a private X display, the dialogs answered by keys that xdotool types
// as a user would (Ctrl+L, a path, Return; Escape to cancel).
//
// A display that drops keys or draws late must fail the test, never hang it: every wait has
// a deadline, keys are typed again when a dialog is still open, a dialog that will not close
// is closed from inside GTK, and the whole run happens in a child process (with its X server
// and bus in its process group) that is killed if it outlives all of that.
#include "desktop/commands/tools/file_dialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/base64.h"
#include "core/testing/command.h"
#include "core/testing/eventually.h"
#include "core/testing/temp_dir.h"
#include "desktop/platform/linux/gtk_shell.h"
#include "private_desktop_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellumark::testing::run_command;

using Problems = std::vector<std::string>;

// A program on the test's display, killed after `limit`; its exit status and output.
vellumark::testing::CommandResult bounded(std::vector<std::string> argv, int limit = 20) {
  argv.insert(argv.begin(), {"timeout", "-s", "KILL", std::to_string(limit)});
  return run_command(argv);
}

// This process's dialogs as they show, bottom to top (one opened last is on top). The
// pop-ups of the name entry's completion are windows of the process too, but not dialogs
// (the X server places them itself: override-redirect).
std::vector<std::string> visible_dialogs(bool wait) {
  std::vector<std::string> args = {"xdotool", "search"};
  if (wait) args.push_back("--sync");
  for (const char* a : {"--onlyvisible", "--pid"}) args.emplace_back(a);
  args.push_back(std::to_string(::getpid()));
  std::istringstream lines(bounded(args, 30).output);
  std::vector<std::string> ids;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
    if (bounded({"xwininfo", "-id", line}).output.find("Override Redirect State: no") !=
        std::string::npos)
      ids.push_back(line);
  }
  return ids;
}

// Waits until this process shows `count` dialogs.
bool wait_for_dialogs(std::size_t count) {
  return vellumark::testing::eventually([&] { return visible_dialogs(false).size() == count; });
}

using Keys = std::vector<std::vector<std::string>>;  // xdotool commands, one per list

// Whether GTK shows a dialog that is mapped, has the keyboard focus and a widget to take the
// keys: asked on the main thread, after what it had to do before.
bool dialog_takes_keys(GtkShell& shell) {
  auto asked = std::make_shared<std::promise<bool>>();
  auto reply = asked->get_future();
  shell.run_on_main([asked] {
    bool ready = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      ready = ready || (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)) &&
                        gtk_window_is_active(GTK_WINDOW(w->data)) &&
                        gtk_window_get_focus(GTK_WINDOW(w->data)));
    g_list_free(windows);
    asked->set_value(ready);
  });
  return reply.wait_for(vellumark::testing::kGenerousDeadline) == std::future_status::ready &&
         reply.get();
}

// Focuses this process's top window, once it shows, and waits until GTK has it ready for
// keys.
void focus_top(GtkShell& shell) {
  const auto windows = visible_dialogs(true);
  if (windows.empty()) return;
  bounded({"xdotool", "windowfocus", "--sync", windows.back()});
  vellumark::testing::eventually([&] { return dialog_takes_keys(shell); });
}

void send(const Keys& keys) {
  for (auto command : keys) {
    command.insert(command.begin(), "xdotool");
    bounded(command);
  }
}

// Sends the top dialog `keys` again and again (a display may drop keys), with more patience
// each time, until `answered` has its value.
template <class T>
void answer(GtkShell& shell, std::future<T>& answered, const Keys& keys) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    focus_top(shell);
    if (answered.wait_for(0s) == std::future_status::ready) return;
    send(keys);
    if (answered.wait_for(attempt * 10s) == std::future_status::ready) return;
  }
}

// Answers every dialog GTK still shows as if its window were closed, so that the call
// waiting for it returns.
void close_dialogs(GtkShell& shell) {
  shell.run_on_main([] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
    g_list_free(windows);
  });
}

// Where the child process writes its findings, one line each, "end" last.
int report_fd = -1;

// Where the child has got to, sent at once: a child that hangs (and so never reports) still
// tells the test which step it hung in. Such lines start with "at: " and are no problem.
void reached(const std::string& step) {
  const std::string line = "at: " + step + "\n";
  (void)!::write(report_fd, line.data(), line.size());
}

[[noreturn]] void report_and_exit(const Problems& problems) {
  std::string text;
  for (const auto& problem : problems) text += problem + "\n";
  text += "end\n";
  (void)!::write(report_fd, text.data(), text.size());
  ::_exit(0);
}

// The dialog's value once it has one; when it never comes, the dialogs are closed from
// inside and the problem is noted. When even that does not end the call, the worker that
// waits for it can never be joined: the child reports and ends at once (the test kills what
// it leaves).
template <class T>
void settle(std::future<T>& answered, GtkShell& shell, Problems& problems,
            const std::string& what) {
  if (answered.wait_for(0s) == std::future_status::ready) return;
  problems.push_back(what + ": the dialog did not close by the keys");
  for (int i = 0; i < 3; ++i) {
    close_dialogs(shell);
    if (answered.wait_for(10s) == std::future_status::ready) return;
  }
  problems.push_back(what + ": the dialog did not close at all");
  report_and_exit(problems);
}

// The steps, on a worker while the shell's loop runs; what went wrong is returned. The
// save dialogs start in the current folder (the home here) with the name suggested, so
// Return alone saves there: typing a name that is taken would open the completion's pop-up,
// which may take the Return.
Problems drive(GtkShell& shell, const fs::path& home) {
  Problems problems;
  const std::string png_bytes = "\x89PNG\r\n\x1a\nthe recap";
  const std::string data_url = "data:image/png;base64," + base64_encode(png_bytes);
  const Keys enter = {{"key", "Return"}};
  const Keys escape = {{"key", "Escape"}};

  reached("the open dialog");
  // A PDF whose name is in capitals is picked under the "PDF" filter.
  auto picked = std::async(std::launch::async, [&] { return pick_files(shell, "pdf", false); });
  answer(shell, picked,
         Keys{{"key", "ctrl+l"},
              {"key", "ctrl+a"},
              {"type", "--delay", "20", (home / "SCAN.PDF").string()},
              {"key", "Return"}});
  settle(picked, shell, problems, "open");
  if (picked.get() != std::vector<std::string>{(home / "SCAN.PDF").string()})
    problems.push_back("the open dialog did not give the typed path");

  reached("the cancelled dialog");
  auto cancelled = std::async(std::launch::async, [&] { return pick_files(shell, "image", true); });
  answer(shell, cancelled, escape);
  settle(cancelled, shell, problems, "cancel");
  if (!cancelled.get().empty()) problems.push_back("a cancelled dialog gave paths");

  reached("the save dialog");
  // The suggested name is saved with the picture's bytes.
  auto saved = std::async(std::launch::async, [&] { return save_png(shell, data_url, "new.png"); });
  answer(shell, saved, enter);
  settle(saved, shell, problems, "save");
  if (auto r = saved.get(); !r || !*r) problems.push_back("the save dialog did not save");
  if (vellumark::testing::read_file(home / "new.png") != png_bytes)
    problems.push_back("the saved file does not hold the picture");

  reached("the replace question");
  // A taken name asks first; refusing there, then cancelling, saves nothing.
  auto replacing =
      std::async(std::launch::async, [&] { return save_png(shell, data_url, "old.png"); });
  focus_top(shell);
  send(enter);
  if (!wait_for_dialogs(2)) {
    problems.push_back("a taken name did not ask whether to replace it");
  } else {
    focus_top(shell);
    send(escape);  // the question: do not replace
    if (!wait_for_dialogs(1)) problems.push_back("the question did not close");
  }
  answer(shell, replacing, escape);  // the dialog itself
  settle(replacing, shell, problems, "replace");
  if (auto r = replacing.get(); !r || *r) problems.push_back("refusing to replace still saved");
  if (vellumark::testing::read_file(home / "old.png") != "old picture")
    problems.push_back("the refused file was changed");
  return problems;
}

// GTK's critical warnings while the dialogs run (on the main thread): each is a key or a
// click handed to a widget that could not take it.
std::atomic<int> gtk_criticals{0};

// Runs the shell and the steps in this (child) process; what went wrong, one line each.
Problems run_dialogs() {
  g_log_set_handler(
      "Gtk", G_LOG_LEVEL_CRITICAL,
      +[](const gchar* domain, GLogLevelFlags flags, const gchar* message, gpointer data) {
        ++gtk_criticals;
        g_log_default_handler(domain, flags, message, data);
      },
      nullptr);
  reached("the private display");
  PrivateDesktop session;
  reached("the shell");
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // GTK's own chooser, not a portal's: this display has no portal.
  setenv("GTK_USE_PORTAL", "0", 1);
  vellumark::testing::write_file(session.home / "SCAN.PDF", "%PDF-1.4\n");
  vellumark::testing::write_file(session.home / "old.png", "old picture");
  if (::chdir(session.home.path().c_str()) != 0) return {"could not enter the home folder"};

  GtkShell shell(GtkShellConfig{"app.vellumark.dialogtest",
                                WindowSpec{.label = "main", .page = "index.html"},
                                "",
                                [](std::string_view) { return std::optional<EmbeddedAsset>(); },
                                {},
                                "dialog-test"});
  Problems problems;
  std::thread driver;
  const int status = shell.run(
      [&]() -> Result<void> {
        driver = std::thread([&] {
          problems = drive(shell, session.home.path());
          shell.exit(0);
        });
        return {};
      },
      [](std::vector<std::string>, std::string) {}, [](const WindowEvent&) {}, [] {});
  if (driver.joinable()) driver.join();
  if (status != 0) problems.push_back("the shell ended with status " + std::to_string(status));
  if (gtk_criticals > 0)
    problems.push_back("GTK warned " + std::to_string(gtk_criticals.load()) +
                       " times of a widget that could not take an event");
  return problems;
}

TEST(FileDialogs, TheRealChooserPicksSavesAsksBeforeReplacingAndCancels) {
  if (!vellumark::testing::have_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  int report[2];
  // Close-on-exec: the programs the child starts (xdotool) must not hold the report open.
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(report[0]);
    report_fd = report[1];
    try {
      report_and_exit(run_dialogs());
    } catch (const std::exception& e) {
      report_and_exit({std::string("could not run: ") + e.what()});
    }
  }
  ::setpgid(child, child);
  ::close(report[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  // The child, its X server and its bus, whether they ended or not.
  ::kill(-child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(text.ends_with("end\n")) << "the dialogs did not end within 300 s: " << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line != "end" && !line.starts_with("at: ")) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace vellumark::app
