// The application's bridge with the real relays: the native-messaging host program, run as
// a browser runs it (frames on its standard input and output), and the Safari relay.
#include <gtest/gtest.h>
#include <poll.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/base/sanitizers.h"
#include "core/store/event_listings.h"
#include "core/testing/eventually.h"
#include "core/testing/line_server.h"
#include "core/testing/temp_dir.h"
#include "desktop/bridge/bridge.h"
#include "desktop/bridge/bridge_fixtures_test.h"
#include "desktop/bridge/socket_path.h"
#include "native-host/host_platform.h"
#include "safari-extension/handler.h"
#include "tests/child_process_test.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

const std::string kAppNotRunning =
    R"({"type":"status","capturing":false,"send_selection":false,"reason":"app_not_running","protocol":1})";
const std::string kCapturing =
    R"({"type":"status","capturing":true,"send_selection":false,"reason":null,"protocol":1})";

std::string frame(const std::string& json) {
  auto n = static_cast<std::uint32_t>(json.size());
  std::string out(4, '\0');
  std::memcpy(out.data(), &n, 4);
  return out + json;
}

// Reads exactly `size` bytes, waiting at most `limit` in all; false on time-out or end.
bool read_exact(int fd, char* buffer, std::size_t size, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next reply frame from the host; empty when none came in time.
std::string next_reply(ChildProcess& host,
                       std::chrono::milliseconds limit = vellumark::testing::kGenerousDeadline) {
  std::uint32_t n = 0;
  if (!read_exact(host.stdout_fd(), reinterpret_cast<char*>(&n), 4, limit)) return "";
  std::string json(n, '\0');
  if (!read_exact(host.stdout_fd(), json.data(), n, limit)) return "";
  return json;
}

void send(ChildProcess& host, const std::string& json) {
  std::string bytes = frame(json);
  ASSERT_EQ(::write(host.stdin_fd(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

std::string page_json(const std::string& url, bool incognito = false) {
  return R"({"type":"page","browser":"chrome","url":")" + url + R"(","title":"T","ts":)" +
         std::to_string(to_ms(system_now())) + (incognito ? R"(,"incognito":true})" : "}");
}

// The application's side: socket server, page writer and an encrypted store, for the
// socket under `home`.
struct App {
  app::testing::TestEngine db;
  app::SharedFlag capturing = std::make_shared<std::atomic<bool>>(true);
  app::SharedFlag quitting = std::make_shared<std::atomic<bool>>(false);
  std::thread accept_loop;

  explicit App(const fs::path& home) {
    auto started =
        app::start_browser_bridge(db.engine, capturing, std::make_shared<app::BrowserSeen>(),
                                  quitting, {app::linux_bridge_socket_path(home.string()), {}});
    if (!started) throw std::runtime_error(started.error().message);
    accept_loop = std::move(*started);
  }
  ~App() {
    quitting->store(true);
    accept_loop.join();
    // The page writer and the connections' threads run detached: the program must not end
    // while one of them still runs and meets the statics as they are destroyed.
    EXPECT_TRUE(db.bridge_threads_ended(1)) << "a bridge thread still runs";
  }

  // The recorded page visits' addresses, waiting up to `limit` for at least `count`.
  std::vector<std::string> urls(
      std::size_t count, std::chrono::seconds limit = vellumark::testing::kGenerousDeadline) {
    std::vector<std::string> out;
    for (auto end = std::chrono::steady_clock::now() + limit;;) {
      out.clear();
      auto events = recent_events(db.engine->lock()->store(), EventFilter{}, 100, std::nullopt);
      if (events) {
        for (const Event& e : *events) out.push_back(e.url.value_or(""));
      }
      if (out.size() >= count || std::chrono::steady_clock::now() > end) return out;
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST(Relays, TheThreeProgramsFindTheSameSocket) {
  for (const char* home : {"/home/ann", "/root", ""}) {
    const std::string app_path = app::linux_bridge_socket_path(home).string();
    EXPECT_EQ(host::linux_socket_path(home), app_path);
    safari::HomeFolderPlatform platform{std::string(home)};
    if (*home) {
      EXPECT_EQ(safari::socket_path(platform), app_path);
    }
    EXPECT_EQ(host::macos_socket_path(home), app::macos_bridge_socket_path(home).string());
  }
}

TEST(Relays, TheHostAnswersForTheAbsentAppAndReplaysOnceItIsUp) {
  TempDir home;
  ChildProcess host({{VELLUMARK_NATIVE_HOST}, {{"HOME", home.path().string()}}, {}, true, {}});
  ASSERT_TRUE(host.started());
  send(host, R"({"type":"hello","browser":"chrome","version":"3.1"})");
  send(host, page_json("https://kept.example/one"));
  send(host, page_json("https://private.example/", true));
  send(host, page_json("https://kept.example/two"));
  EXPECT_EQ(next_reply(host), kAppNotRunning);
  EXPECT_EQ(next_reply(host), kAppNotRunning);
  EXPECT_EQ(next_reply(host), R"({"type":"ack"})");
  EXPECT_EQ(next_reply(host), kAppNotRunning);

  App app(home.path());
  // The replayed hello's answer comes unasked, once the host has found the app.
  EXPECT_EQ(next_reply(host), kCapturing);
  auto kept = app.urls(2);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept,
            (std::vector<std::string>{"https://kept.example/one", "https://kept.example/two"}));
  EXPECT_EQ(app.db.engine->lock()->store().kv_get("browser_seen_chrome")->has_value(), true);

  send(host, R"({"type":"status_request","browser":"chrome"})");
  EXPECT_EQ(next_reply(host), kCapturing);
  send(host, page_json("https://live.example/"));
  EXPECT_EQ(next_reply(host), R"({"type":"ack"})");
  EXPECT_EQ(app.urls(3).front(), "https://live.example/");

  host.close_stdin();  // the browser closes the port
  EXPECT_EQ(host.wait_for_exit(vellumark::testing::kGenerousDeadline), 0);
}

// A page frame of exactly the largest size the host takes, filled out by `key` of `unit`s.
std::string full_page_frame(const std::string& url, const std::string& key,
                            const std::string& unit) {
  const std::string head = R"({"type":"page","browser":"chrome","url":")" + url + R"(","ts":)" +
                           std::to_string(to_ms(system_now())) + R"(,")" + key + R"(":")";
  std::string text;
  while (head.size() + text.size() + unit.size() + 2 <= 1'048'576) text += unit;
  return head + text + "\"}";
}

TEST(Relays, TheHostNeverSendsALineTheBridgeWouldCut) {
  TempDir home;
  App app(home.path());
  app.db.engine->lock()->set_send_selection(true);
  ChildProcess host({{VELLUMARK_NATIVE_HOST}, {{"HOME", home.path().string()}}, {}, true, {}});
  ASSERT_TRUE(host.started());
  // Answered for the app until the host has connected (after its first pass).
  const std::string connected = R"({"type":"status","capturing":true,"send_selection":true,)"
                                R"("reason":null,"protocol":1})";
  ASSERT_TRUE(vellumark::testing::eventually([&] {
    send(host, R"({"type":"status_request","browser":"chrome"})");
    return next_reply(host) == connected;
  }));

  // A title that fills the frame is more than the bridge reads as one line: refused, and
  // the next reply still answers the next request.
  send(host, full_page_frame("https://title.example/", "title", "a"));
  EXPECT_EQ(next_reply(host), R"({"type":"ack"})");
  send(host, R"({"type":"status_request","browser":"chrome"})");
  EXPECT_EQ(next_reply(host), connected);
  // A selection of two-byte characters is cut where the app would cut it, and the pages
  // after it are recorded.
  send(host, full_page_frame("https://selection.example/", "selection", "\u00e9"));
  EXPECT_EQ(next_reply(host), R"({"type":"ack"})");
  send(host, page_json("https://after.example/"));
  EXPECT_EQ(next_reply(host), R"({"type":"ack"})");
  auto urls = app.urls(2);
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls,
            (std::vector<std::string>{"https://after.example/", "https://selection.example/"}));
  auto events = recent_events(app.db.engine->lock()->store(), EventFilter{}, 10, std::nullopt);
  ASSERT_TRUE(events);
  for (const Event& e : *events) {
    if (e.url == "https://selection.example/") {
      std::string kept;
      for (int i = 0; i < 2000; ++i) kept += "\u00e9";
      EXPECT_EQ(e.extracted_text, kept);
    }
  }
  host.close_stdin();
  EXPECT_EQ(host.wait_for_exit(vellumark::testing::kGenerousDeadline), 0);
}

// The peak resident memory of a process, in bytes, from /proc.
std::size_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(Relays, TheHostStaysSmallWhileTheAppAcceptsAndNeverAnswers) {
  TempDir home;
  const fs::path socket = app::linux_bridge_socket_path(home.path().string());
  vellumark::testing::LineServer silent(
      socket, [](const std::string&) { return std::optional<std::string>(); });
  ChildProcess host({{VELLUMARK_NATIVE_HOST}, {{"HOME", home.path().string()}}, {}, true, {}});
  ASSERT_TRUE(host.started());
  // Read what the host answers all along, so it never waits on its output.
  std::atomic<int> replies{0};
  std::thread reader([&] {
    while (!next_reply(host, 60s).empty()) ++replies;
  });
  constexpr int kFrames = 3000;
  const std::string title(64 * 1024 - 200, 't');
  std::string frames;
  for (int i = 0; i < kFrames; ++i) {
    frames += frame(R"({"type":"page","browser":"chrome","url":"https://big.example/)" +
                    std::to_string(i) + R"(","title":")" + title + R"(","ts":1})");
  }
  // 190 MiB of pages while the first of them waits for its answer.
  ASSERT_TRUE(silent.wait_for_connections(1, vellumark::testing::kGenerousDeadline));
  for (std::size_t done = 0; done < frames.size();) {
    ssize_t n = ::write(host.stdin_fd(), frames.data() + done, frames.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
  const std::size_t peak = peak_memory(host.pid());
  if (!kFreedMemoryIsKept)
    EXPECT_LT(peak, (64u << 20) * kResidentMemoryFactor)
        << "the host held " << (peak >> 20) << " MiB";
  EXPECT_TRUE(vellumark::testing::eventually([&] { return replies > 0; }))
      << "pages are answered meanwhile";
  host.stop();  // what is still kept would wait out one time-out after another
  reader.join();
}

TEST(Relays, TheHostEndsWhenItsProgramFileIsReplaced) {
  TempDir dir;
  const fs::path copy = dir / "vellumark-native-host";
  fs::copy_file(VELLUMARK_NATIVE_HOST, copy);
  fs::permissions(copy, fs::perms::owner_all);
  ChildProcess host({{copy.string()}, {{"HOME", dir.path().string()}}, {}, true, {}});
  ASSERT_TRUE(host.started());
  send(host, R"({"type":"status_request","browser":"chrome"})");
  ASSERT_EQ(next_reply(host), kAppNotRunning);  // running, with its stamp taken
  timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  EXPECT_EQ(host.wait_for_exit(vellumark::testing::kGenerousDeadline),
            0);  // standard input is still open
}

TEST(Relays, TheSafariRelayReachesTheAppOrAnswersForIt) {
  TempDir home;
  safari::HomeFolderPlatform platform{home.path().string()};
  auto ask = [&](safari::Json message) {
    safari::ExtensionContext context;
    context.input_items.push_back({true, safari::Json{{"message", std::move(message)}}});
    safari::begin_request(context, platform);
    return context.returned_items().at(0).user_info.at("message");
  };
  const safari::Json status{{"type", "status_request"}};
  EXPECT_EQ(ask(status), safari::default_reply());

  App app(home.path());
  EXPECT_EQ(ask(status), safari::Json::parse(kCapturing));
  safari::Json page = safari::Json::parse(page_json("https://safari.example/"));
  page["browser"] = "chrome";  // the relay names the browser itself
  EXPECT_EQ(ask(page), safari::Json::parse(R"({"type":"ack"})"));
  EXPECT_EQ(app.urls(1), std::vector<std::string>{"https://safari.example/"});
  auto events = recent_events(app.db.engine->lock()->store(), EventFilter{}, 1, std::nullopt);
  EXPECT_EQ(events->front().application_key, "browser:safari");
}

}  // namespace
}  // namespace vellumark
