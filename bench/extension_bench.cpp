// The browser extension in Debian's Chromium or in Firefox ESR, headless: the time from a
// page's load to its row in the store, over 200 visits of distinct pages (through the
// extension, the native-messaging host, the bridge socket, the page writer and the
// encrypted store); in Chromium also the memory of the extension's process and of its
// worker's script heap. Chromium's load is its load event; Firefox's is the moment
// Marionette's navigation, which waits for the load, returns.
//
//   build/release/bench/extension_bench [visits] [chromium|firefox]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/store/event_listings.h"
#include "desktop/bridge/bridge_fixtures_test.h"
#include "desktop/bridge/native_hosts.h"
#include "tests/chromium_session_test.h"
#include "tests/firefox_session_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vellumark;
using Clock = std::chrono::steady_clock;

bool recorded(app::SharedEngine& engine, const std::string& url) {
  auto events = recent_events(engine->lock()->store(), EventFilter{}, 3, std::nullopt);
  if (!events) return false;
  return std::any_of(events->begin(), events->end(), [&](const Event& e) { return e.url == url; });
}

// The value in kB of a line "<field>: <n> kB" of a /proc file, or -1.
long proc_kb(const fs::path& file, const std::string& field) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The renderer that runs the extension's worker: Chromium starts it with this switch, and
// with the profile of this browser (other browsers may run on the machine).
pid_t extension_process(const fs::path& profile) {
  // Chromium rewrites its processes' titles, so the arguments may be joined by spaces.
  const std::string ours = "--user-data-dir=" + profile.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string cmdline = testing::read_file(entry.path() / "cmdline");
    if (cmdline.find("--extension-process") != std::string::npos &&
        cmdline.find(ours) != std::string::npos) {
      return static_cast<pid_t>(std::stol(entry.path().filename()));
    }
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

std::string visit_page(const std::string&, const std::string& path) {
  if (path == "/favicon.ico") return std::string();
  return "<!doctype html><title>Visit " + path + "</title><p>A page to visit.</p>";
}

// Visits `visits` distinct pages with `navigate` (which returns once the page has loaded)
// and prints the time from each load to its row.
int measure(int visits, app::SharedEngine& engine,
            const std::function<bool(const std::string&)>& navigate) {
  std::vector<double> latencies_ms;
  int lost = 0;
  for (int i = 0; i < visits; ++i) {
    const std::string url =
        "http://site" + std::to_string(i % 10) + ".test/visit/" + std::to_string(i);
    if (!navigate(url)) {
      ++lost;
      continue;
    }
    const auto loaded = Clock::now();
    while (!recorded(engine, url) && Clock::now() - loaded < 10s) {
      std::this_thread::sleep_for(1ms);
    }
    if (Clock::now() - loaded >= 10s) {
      ++lost;
      continue;
    }
    latencies_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - loaded).count());
  }
  if (latencies_ms.empty()) {
    std::fprintf(stderr, "no visit was recorded\n");
    return 1;
  }
  std::printf(
      "load -> store row over %zu visits (%d lost): p50 %.1f ms, p95 %.1f ms, "
      "max %.1f ms\n",
      latencies_ms.size(), lost, percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.95),
      percentile(latencies_ms, 1.0));
  return 0;
}

int firefox(int visits) {
  if (testing::firefox_program().empty()) {
    std::fprintf(stderr, "Firefox is not installed\n");
    return 1;
  }
  testing::TempDir home;
  testing::TestSite site(visit_page);
  if (!app::register_native_hosts(app::linux_native_host_dirs(home.path()),
                                  fs::canonical(VELLUMARK_NATIVE_HOST))) {
    std::fprintf(stderr, "could not write Firefox's manifest\n");
    return 1;
  }
  app::testing::TestEngine db;
  testing::AppBridge bridge(db.engine, home.path());
  testing::FirefoxBrowser browser(home.path(), site.port());
  if (!bridge.error().empty() || !browser.started()) {
    std::fprintf(stderr, "could not start the bridge or the browser\n%s", browser.log().c_str());
    return 1;
  }
  if (auto added = browser.add_extension(VELLUMARK_EXTENSION_BUILD "/firefox"); !added) {
    std::fprintf(stderr, "the extension did not load: %s\n", added.error().c_str());
    return 1;
  }
  // The extension hears pages once its background script has run: visit until one is kept.
  bool warm = false;
  for (int i = 0; !warm && i < 10; ++i) {
    const std::string url = "http://warm.test/" + std::to_string(i);
    browser.navigate(url);
    for (auto end = Clock::now() + 5s; !warm && Clock::now() < end;) {
      warm = recorded(db.engine, url);
      std::this_thread::sleep_for(10ms);
    }
  }
  if (!warm) {
    std::fprintf(stderr, "no page reached the store\n%s", browser.log().c_str());
    return 1;
  }
  std::printf("Firefox ESR: ");
  const int status = measure(visits, db.engine, [&](const std::string& url) {
    return browser.navigate(url);
  });
  browser.stop();
  bridge.stop();
  db.bridge_threads_ended(1);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int visits = argc > 1 ? std::atoi(argv[1]) : 200;
  if (argc > 2 && std::string(argv[2]) == "firefox") return firefox(visits);
  if (testing::chromium_program().empty()) {
    std::fprintf(stderr, "Chromium is not installed\n");
    return 1;
  }
  testing::TempDir home;
  testing::TestSite site(visit_page);
  testing::ExtensionBrowser browser(home, site.port(), fs::canonical(VELLUMARK_NATIVE_HOST));
  app::testing::TestEngine db;
  testing::AppBridge bridge(db.engine, home.path());
  if (!bridge.error().empty() || !browser.started()) {
    std::fprintf(stderr, "could not start the bridge or the browser\n");
    return 1;
  }
  const std::string origin = "chrome-extension://" + std::string(app::kChromiumExtensionId) + "/";
  if (browser.load_extension() != app::kChromiumExtensionId) {
    std::fprintf(stderr, "the extension did not load\n%s", browser.log().c_str());
    return 1;
  }
  const std::string worker = browser.attach("service_worker", origin);
  // A new extension's worker hears no navigation until its listeners are in place: wait until
  // its popup shows the application's answer.
  const std::string popup = browser.open_tab(origin + "popup.html");
  for (auto end = Clock::now() + 30s;;) {
    auto state = browser.devtools().evaluate(popup, "document.body.dataset.state");
    if (state && *state == "capturing") break;
    if (Clock::now() > end) {
      std::fprintf(stderr, "the extension never heard the application\n");
      return 1;
    }
    std::this_thread::sleep_for(50ms);
  }
  const std::string tab = browser.open_tab("http://warm.test/");
  for (auto end = Clock::now() + 30s; !recorded(db.engine, "http://warm.test/");) {
    if (Clock::now() > end) {
      std::fprintf(stderr, "the first page never reached the store\n%s", browser.log().c_str());
      return 1;
    }
    std::this_thread::sleep_for(10ms);
  }

  std::printf("Chromium: ");
  if (measure(visits, db.engine, [&](const std::string& url) { return browser.navigate(tab, url); }))
    return 1;

  // The popup shares the extension's process: without it the process is the worker's alone.
  browser.devtools().call("Page.close", Json::object(), popup);
  std::this_thread::sleep_for(2s);
  if (pid_t process = extension_process(browser.profile())) {
    const fs::path proc = "/proc/" + std::to_string(process);
    std::printf("extension process %d: RSS %ld kB, PSS %ld kB\n", process,
                proc_kb(proc / "smaps_rollup", "Rss"), proc_kb(proc / "smaps_rollup", "Pss"));
  }
  if (!worker.empty()) {
    if (auto heap = browser.devtools().call("Runtime.getHeapUsage", Json::object(), worker)) {
      std::printf("extension worker script heap: %.0f kB used of %.0f kB\n",
                  (*heap)["usedSize"].get<double>() / 1024,
                  (*heap)["totalSize"].get<double>() / 1024);
    }
  }
  browser.stop();
  bridge.stop();
  db.bridge_threads_ended(1);
  return 0;
}
