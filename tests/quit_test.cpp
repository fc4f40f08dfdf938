// Quitting while work is in flight, with the real program in a private session (its own bus,
// gnome-keyring and X display): a quit 0.3 s after a burst of 400 page visits, twenty times
// in a row. Every run ends with status 0, leaves no socket file and no write-ahead log, and
// every page the bridge answered "ack" is in a memory that passes its integrity check.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bridge-wire/unique_fd.h"
#include "child_process_test.h"
#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"
#include "desktop/app/config.h"
#include "desktop/app/database_key.h"
#include "desktop/bridge/socket_path.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "desktop/platform/linux/system_clock.h"
#include "private_keyring_session_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellumark::testing::ChildProcess;

PrivateKeyringSession session;

constexpr int kRuns = 20;
constexpr int kPages = 400;

UniqueFd connect_when_listening(const fs::path& path, ChildProcess& program) {
  for (const auto end = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < end;) {
    if (program.wait_for_exit(0ms) >= 0) return UniqueFd();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    std::this_thread::sleep_for(50ms);
  }
  return UniqueFd();
}

// One request line and its reply line; the empty text when the connection failed.
std::string ask(int fd, const std::string& line) {
  const std::string out = line + "\n";
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
    return "";
  std::string reply;
  char c;
  while (::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') return reply;
    reply.push_back(c);
  }
  return "";
}

TEST(Quit, AQuitJustAfterABurstOfPagesLosesNothingAndLeavesNothingBehind) {
  const fs::path home = std::getenv("HOME");
  const fs::path data_dir = fs::path(std::getenv("XDG_DATA_HOME")) / "Vellumark";
  const fs::path socket = linux_bridge_socket_path(home.string());
  for (const char* folder : {"Desktop", "Documents", "Downloads"})
    fs::create_directories(home / folder);

  // A memory with consent given, so that capture runs and the bridge records pages.
  SecretServiceKeyring keyring;
  SystemClock clock;
  std::string key;
  {
    auto opened = open_store_or_recover(data_dir, keyring, clock);
    ASSERT_TRUE(opened) << to_string(opened.error());
    ASSERT_TRUE(opened->store.kv_set("consent_given_at", "2026-03-07T14:20:00Z"));
    auto stored = keyring.read(std::string(kAppIdentifier), kKeyAccount);
    ASSERT_TRUE(stored && *stored);
    key = *decode_key(**stored);
  }

  vellumark::testing::Xvfb xvfb;
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const fs::path log = home / ("run-" + std::to_string(run) + ".log");
    ChildProcess program({.arguments = {VELLUMARK_PROGRAM, "--background"},
                          .env = {{"DISPLAY", xvfb.display()}, {"GDK_BACKEND", "x11"}},
                          .unset = {"WAYLAND_DISPLAY"},
                          .log = log});
    ASSERT_TRUE(program.started());
    UniqueFd client = connect_when_listening(socket, program);
    ASSERT_TRUE(client) << "the bridge did not listen\n" << vellumark::testing::read_file(log);

    // As an extension does: the pages come once the application says it is capturing (the
    // bridge listens a moment before capture starts, and answers pages before then with "ack"
    // without recording them).
    bool capturing = false;
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !capturing && std::chrono::steady_clock::now() < end;) {
      capturing =
          ask(client.get(), R"({"type":"hello","browser":"chrome"})").find(R"("capturing":true)") !=
          std::string::npos;
      if (!capturing) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(capturing) << vellumark::testing::read_file(log);

    const std::string prefix = "https://burst.example/" + std::to_string(run) + "/";
    int acked = 0;
    const auto ts = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    for (int page = 0; page < kPages; ++page) {
      // A file change now and then keeps the folder watcher busy through the quit as well.
      if (page % 40 == 0)
        vellumark::testing::write_file(home / "Documents" / ("note-" + std::to_string(page)),
                                       "burst");
      const std::string reply = ask(
          client.get(), R"({"type":"page","browser":"chrome","url":")" + prefix +
                            std::to_string(page) + R"(","title":"Page )" + std::to_string(page) +
                            R"(","tab_id":1,"window_id":1,"incognito":false,"ts":)" +
                            std::to_string(ts) + "}");
      if (reply == R"({"type":"ack"})") ++acked;
    }
    EXPECT_EQ(acked, kPages);
    // At once: the program owns its name on the bus before it starts capture.

    ChildProcess quit(
        {.arguments = {"/usr/bin/gapplication", "action", std::string(kAppIdentifier), "quit"}});
    EXPECT_EQ(quit.wait_for_exit(60s), 0) << "the quit action could not be sent";
    const int status = program.wait_for_exit(60s);
    client = UniqueFd();
    ASSERT_EQ(status, 0) << vellumark::testing::read_file(log);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the socket file was left";
    EXPECT_FALSE(fs::exists(data_dir / "memory.sqlite-wal") &&
                 fs::file_size(data_dir / "memory.sqlite-wal") > 0)
        << "the log was not checkpointed";

    auto store = Store::open(data_dir, key);
    ASSERT_TRUE(store) << to_string(store.error());
    auto check = store->conn().prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    auto row = check->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(check->text(0), "ok");
    auto recorded = store->conn().query_int(
        "SELECT count(DISTINCT url) FROM events WHERE source = 'browser' AND url LIKE ?",
        prefix + "%");
    ASSERT_TRUE(recorded && *recorded);
    EXPECT_EQ(**recorded, acked) << "pages answered \"ack\" are missing from the memory";
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vellumark::app
