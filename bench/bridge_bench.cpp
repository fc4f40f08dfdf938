// The browser bridge: request lines parsed and answered over the real socket from one and
// from eight connections (the socket path alone: pages go to a queue that a thread empties
// without recording), pages recorded by the page writer into the encrypted store, and the
// native-messaging host's round trip (the real program, frames in and out, relaying to the
// application's socket). Run: build/release/bench/bridge_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/engine/engine.h"
#include "core/testing/temp_dir.h"
#include "core/testing/test_store.h"
#include "desktop/bridge/bridge.h"
#include "desktop/bridge/page_writer.h"
#include "desktop/bridge/socket_path.h"

extern char** environ;

namespace vellumark::app {
namespace {

SharedEngine make_engine(const testing::TempDir& dir) {
  auto store = Store::open(dir.path(), testing::test_key());
  auto engine = Engine::create(std::move(*store), nullptr);
  return share_engine(std::move(*engine));
}

int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request and its reply, as the relays exchange them.
bool round_trip(int fd, const std::string& request, char* buffer, std::size_t size) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::size_t got = 0;
  while (got == 0 || buffer[got - 1] != '\n') {
    ssize_t n = ::recv(fd, buffer + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The socket server without the page writer: the accept loop and its connection threads
// over a real socket, with a queue emptied by a thread that records nothing.
struct SocketPath {
  testing::TempDir dir;
  SharedEngine engine = make_engine(dir);
  SharedFlag quitting = std::make_shared<std::atomic<bool>>(false);
  std::string path = (dir / "s/vellumark.sock").string();
  std::thread accept_loop;
  std::thread drain;

  SocketPath() {
    auto listener = BridgeListener::open(path);
    BridgeShared shared;
    shared.engine = engine;
    shared.capturing = std::make_shared<std::atomic<bool>>(true);
    shared.browser_seen = std::make_shared<BrowserSeen>();
    shared.time = BridgeTime{}.resolved();
    // Room enough that the drain falling behind for a moment on a loaded machine drops
    // nothing (a drop is logged, and the log would be measured instead of the socket).
    auto [pages, receiver] = make_page_queue(1 << 16);
    drain = std::thread([r = std::move(receiver)]() mutable {
      while (r.take()) {
      }
    });
    accept_loop = std::thread(
        [l = std::make_shared<BridgeListener>(std::move(*listener)), p = std::move(pages), this,
         shared]() mutable { bridge_accept_loop(std::move(*l), std::move(p), quitting, shared); });
  }
};

// Made once for every thread count, and left running until the program ends.
SocketPath* socket_path_fixture() {
  static SocketPath* fixture = new SocketPath;
  return fixture;
}

void BM_SocketPath(benchmark::State& state) {
  SocketPath* server = socket_path_fixture();
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    fd = connect_to(server->path);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string page =
      R"({"type":"page","browser":"chrome","url":"https://news.example/articles/2026/03/01/)"
      R"(a-long-enough-path-for-a-real-page","title":"A real title of a real page - News",)"
      R"("tab_id":12,"window_id":3,"incognito":false,"ts":1772359200000,"selection":null})"
      "\n";
  char buffer[256];
  for (auto _ : state) {
    if (!round_trip(fd, page, buffer, sizeof buffer)) {
      state.SkipWithError("the exchange failed");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketPath)->Threads(1)->Threads(8)->UseRealTime();

void BM_PageWriter(benchmark::State& state) {
  testing::TempDir dir;
  SharedEngine engine = make_engine(dir);
  Clock& clock = *BridgeTime{}.resolved().clock;  // the system's
  const int batch = 1'000;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto [sender, receiver] = make_page_queue(batch);
    for (int i = 0; i < batch; ++i, ++n) {
      Page p;
      p.browser = "chrome";
      p.url =
          "https://site" + std::to_string(n % 500) + ".example.com/articles/" + std::to_string(n);
      p.title = "Article number " + std::to_string(n) + " about things";
      p.tab_id = n % 40;
      p.ts = to_ms(system_now());
      sender.try_put(std::move(p));
    }
    { PageSender gone = std::move(sender); }
    page_writer_loop(std::move(receiver), engine, clock);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PageWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host program relaying to the application's socket server. Capture is off, so pages
// are answered and go no further: the host outruns the page writer (BM_PageWriter sets that
// pace), and the drops of a full queue, each logged, would be measured instead.
void BM_HostRoundTrip(benchmark::State& state) {
  testing::TempDir home;
  SharedEngine engine = make_engine(home);
  auto quitting = std::make_shared<std::atomic<bool>>(false);
  auto bridge = start_browser_bridge(engine, std::make_shared<std::atomic<bool>>(false),
                                     std::make_shared<BrowserSeen>(), quitting,
                                     {linux_bridge_socket_path(home.path().string()), {}});
  int in[2], out[2];
  if (!bridge || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    state.SkipWithError("could not start");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string host = VELLUMARK_NATIVE_HOST;
  std::string home_env = "HOME=" + home.path().string();
  char* argv[] = {host.data(), nullptr};
  char* envp[] = {home_env.data(), nullptr};
  pid_t pid = 0;
  posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);

  auto exchange = [&](const std::string& json, std::string& reply) {
    auto length = static_cast<std::uint32_t>(json.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    frame += json;
    if (::write(in[1], frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
      return false;
    std::uint32_t n = 0;
    if (::read(out[0], &n, 4) != 4) return false;
    reply.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(out[0], reply.data() + got, n - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  // Until the host has found the application it answers in its place.
  std::string reply;
  const std::string status = R"({"type":"status_request","browser":"chrome"})";
  for (int i = 0; i < 200; ++i) {
    if (!exchange(status, reply) || reply.find("app_not_running") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    std::string page = R"({"type":"page","browser":"chrome","url":"https://site.example/p)" +
                       std::to_string(n++ % 5000) + R"(","title":"T","ts":)" +
                       std::to_string(to_ms(system_now())) + "}";
    if (!exchange(page, reply) || reply != R"({"type":"ack"})") {
      state.SkipWithError("the host did not relay");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  ::close(in[1]);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  quitting->store(true);
  bridge->join();
}
BENCHMARK(BM_HostRoundTrip)->UseRealTime();

}  // namespace
}  // namespace vellumark::app

BENCHMARK_MAIN();
