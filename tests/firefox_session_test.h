#pragma once
// Debian's Firefox ESR driven as a person would use it, for the browser tests and the
// extension's benchmark (a header only they include): the browser under a temporary home
// with its profile where Firefox makes one on a new home (~/.config/mozilla/firefox), the
// tests' site as its proxy for every request (so the sites' names need no lookup and no
// request leaves the machine), and Marionette, Firefox's own automation protocol, on a port
// of its choosing.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/testing/temp_dir.h"
#include "tests/child_process_test.h"

namespace vellumark::testing {

inline std::string firefox_program() {
  for (const char* candidate : {"/usr/bin/firefox-esr", "/usr/bin/firefox"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return "";
}

// One Marionette connection: each message is its length in decimal, a colon and a JSON
// text; a command is [0, id, name, parameters] and its answer [1, id, error, result].
class Marionette {
 public:
  // Connects to 127.0.0.1:port and reads the server's greeting; connected() says whether
  // that worked.
  explicit Marionette(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close();
      return;
    }
    if (!read_message(std::chrono::seconds(30))) close();
  }
  ~Marionette() { close(); }
  Marionette(const Marionette&) = delete;
  Marionette& operator=(const Marionette&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends a command and waits for its answer: its result, or the error's text.
  std::expected<Json, std::string> call(const std::string& name, Json params = Json::object(),
                                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    if (fd_ < 0) return std::unexpected("not connected to Marionette");
    const int id = next_id_++;
    const std::string body = Json::array({0, id, name, std::move(params)}).dump();
    const std::string text = std::to_string(body.size()) + ":" + body;
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return std::unexpected(name + ": the connection is closed");
      sent += static_cast<std::size_t>(n);
    }
    for (;;) {
      auto message = read_message(limit);
      if (!message) return std::unexpected(name + ": no answer");
      if (!message->is_array() || message->size() != 4 || (*message)[1] != id) continue;
      if (!(*message)[2].is_null()) return std::unexpected(name + ": " + (*message)[2].dump());
      return (*message)[3];
    }
  }

 private:
  std::optional<Json> read_message(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto colon = buffer_.find(':'); colon != std::string::npos) {
        const std::size_t length = std::stoul(buffer_.substr(0, colon));
        if (buffer_.size() >= colon + 1 + length) {
          auto message = parse_json(std::string_view(buffer_).substr(colon + 1, length));
          buffer_.erase(0, colon + 1 + length);
          if (message) return std::move(*message);
          continue;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  int next_id_ = 1;
  std::string buffer_;
};

// Firefox under `home`: headless, or with windows on the display in DISPLAY. Its profile is
// the one a first start on the fresh home made (first_start), else a new one where that
// would be. The extension is added as "Load Temporary Add-on…" adds it, and gone when the
// browser quits.
class FirefoxBrowser {
 public:
  // Starts Firefox once on a home that has never seen it, as a person's first start does,
  // and stops it once its profile is made; the profile's folder, or none.
  static std::optional<std::filesystem::path> first_start(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "tmp");
    ChildProcess first(options(home, {firefox_program(), "--headless", "about:blank"}, true,
                               home / "firefox-first.log"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::optional<fs::path> made;
    while (!made && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(profiles(home), ec)) {
        if (fs::exists(entry.path() / "compatibility.ini")) made = entry.path();
      }
      if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    first.stop();
    return made;
  }

  // Where Firefox keeps its profiles on a home without ~/.mozilla.
  static std::filesystem::path profiles(const std::filesystem::path& home) {
    return home / ".config/mozilla/firefox";
  }

  FirefoxBrowser(const std::filesystem::path& home, int proxy_port, bool headless = true)
      : home_(home) {
    namespace fs = std::filesystem;
    profile_ = profiles(home) / "vellumark-test.default-esr";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(profiles(home), ec)) {
      if (fs::exists(entry.path() / "compatibility.ini")) profile_ = entry.path();
    }
    fs::create_directories(profile_);
    fs::create_directories(home / "tmp");
    fs::remove(profile_ / "MarionetteActivePort", ec);
    const std::string proxy_port_text = std::to_string(proxy_port);
    std::ofstream prefs(profile_ / "user.js", std::ios::app);
    for (const std::string& line : {
             std::string(R"(user_pref("marionette.port", 0);)"),
             std::string(R"(user_pref("network.proxy.type", 1);)"),
             std::string(R"(user_pref("network.proxy.http", "127.0.0.1");)"),
             R"(user_pref("network.proxy.http_port", )" + proxy_port_text + ");",
             std::string(R"(user_pref("network.proxy.ssl", "127.0.0.1");)"),
             R"(user_pref("network.proxy.ssl_port", )" + proxy_port_text + ");",
             std::string(R"(user_pref("network.proxy.no_proxies_on", "");)"),
             std::string(R"(user_pref("network.proxy.allow_hijacking_localhost", true);)"),
             // Plain http pages stay plain.
             std::string(R"(user_pref("dom.security.https_first", false);)"),
             std::string(R"(user_pref("dom.security.https_only_mode", false);)"),
             std::string(R"(user_pref("browser.shell.checkDefaultBrowser", false);)"),
             std::string(R"(user_pref("browser.aboutwelcome.enabled", false);)"),
             std::string(R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)"),
             std::string(R"(user_pref("app.update.disabledForTesting", true);)"),
         }) {
      prefs << line << "\n";
    }
    prefs.close();
    std::vector<std::string> arguments{firefox_program(), "--marionette", "-profile",
                                       profile_.string(), "-no-remote"};
    if (headless) arguments.push_back("--headless");
    arguments.push_back("about:blank");
    browser_.emplace(options(home, arguments, headless, home / "firefox.log"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int port = 0;
    while (port == 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(profile_ / "MarionetteActivePort");
      if (!(file >> port)) port = 0;
      if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (port == 0) return;
    marionette_.emplace(port);
    if (!marionette_->connected() ||
        !marionette_->call("WebDriver:NewSession", {{"capabilities", Json::object()}})) {
      marionette_.reset();
    }
  }

  // Whether the browser runs and answers Marionette.
  bool started() const { return browser_ && browser_->started() && marionette_.has_value(); }
  const std::filesystem::path& profile() const { return profile_; }
  void stop() {
    marionette_.reset();
    if (browser_) browser_->stop();
  }
  std::string log() const { return read_file(home_ / "firefox.log"); }
  Marionette& marionette() { return *marionette_; }

  // Adds the extension's Firefox build for this run; the id Firefox gives it, or the error.
  std::expected<std::string, std::string> add_extension(const std::filesystem::path& build) {
    auto added = marionette_->call("Addon:Install", {{"path", build.string()}, {"temporary", true}});
    if (!added) return std::unexpected(added.error());
    return added->value("value", "");
  }

  // Loads `url` in the current window and waits for its load.
  bool navigate(const std::string& url) {
    return marionette_->call("WebDriver:Navigate", {{"url", url}}).has_value();
  }

  // Opens a new window (private or not) and makes it the one commands go to; its handle, or "".
  std::string open_window(bool private_window) {
    auto opened = marionette_->call("WebDriver:NewWindow",
                                    {{"type", "window"}, {"private", private_window}});
    if (!opened) return "";
    const std::string handle = opened->value("handle", "");
    return switch_to(handle) ? handle : "";
  }

  bool switch_to(const std::string& handle) {
    return marionette_->call("WebDriver:SwitchToWindow", {{"handle", handle}}).has_value();
  }

  std::string current_window() {
    auto handle = marionette_->call("WebDriver:GetWindowHandle");
    return handle ? handle->value("value", "") : "";
  }

 private:
  static ChildProcess::Options options(const std::filesystem::path& home,
                                       std::vector<std::string> arguments, bool headless,
                                       const std::filesystem::path& log) {
    std::map<std::string, std::string> env{{"HOME", home.string()},
                                           {"TMPDIR", (home / "tmp").string()}};
    // Firefox's content processes cannot start their sandbox as root.
    if (::geteuid() == 0) env["MOZ_DISABLE_CONTENT_SANDBOX"] = "1";
    std::vector<std::string> unset{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                   "WAYLAND_DISPLAY", "MOZ_HEADLESS"};
    if (headless) unset.push_back("DISPLAY");
    return ChildProcess::Options{std::move(arguments), std::move(env), std::move(unset), false, log};
  }

  std::filesystem::path home_;
  std::filesystem::path profile_;
  std::optional<ChildProcess> browser_;
  std::optional<Marionette> marionette_;
};

}  // namespace vellumark::testing
