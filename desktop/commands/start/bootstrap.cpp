#include "desktop/commands/start/bootstrap.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string>

#include "core/base/time.h"
#include "core/base/unicode.h"
#include "core/store/upgrade.h"
#include "desktop/platform/autostart.h"
#include "desktop/platform/browser_hosts.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/front_window.h"
#include "desktop/platform/opener.h"
#include "desktop/state/browsers.h"
#include "desktop/state/supported_browsers.h"
#include "vellumark_build_settings.h"

namespace vellumark::app {
namespace {

constexpr const char* kNoticeIds[] = {"copied_text_notes", "quick_search"};
constexpr std::int64_t kConnectedSecs = 300;
constexpr std::int64_t kWorkedBeforeSecs = 2'592'000;  // 30 days
constexpr std::int64_t kRestartHintAfterSecs = 20;

// A key-value entry; a failed read counts as an absent entry.
std::optional<std::string> kv(Engine& engine, std::string_view key) {
  auto value = engine.store().kv_get(key);
  if (!value) return std::nullopt;
  return *value;
}

// A path as text, with bytes that are not UTF-8 replaced (the page shows it; it is never
// used to reach the file).
OrderedJson path_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  return to_valid_utf8(path->string());
}

bool installed(const SupportedBrowser& browser, Opener* opener) {
  if (!opener) return false;
  for (auto id : browser.desktop_ids)
    if (opener->has_application(id)) return true;
  return false;
}

}  // namespace

std::int64_t read_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  // Parsed with its sign so that the most negative value is in range.
  const std::string whole = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
  if (ec != std::errc{} || end != whole.data() + whole.size()) return 0;
  return value;
}

Result<OrderedJson> bootstrap(AppState& state, const AppHandle& app) {
  const Facilities& platform = *app.platform;
  // The page asks again and again while it waits for a browser: one installed or first
  // started meanwhile gets its manifest now, outside the engine's mutex.
  if (platform.browser_hosts) (void)platform.browser_hosts->register_hosts();
  std::optional<std::filesystem::path> chromium_build, firefox_build;
  if (platform.browser_hosts) {
    chromium_build = platform.browser_hosts->extension_build("chromium");
    firefox_build = platform.browser_hosts->extension_build("firefox");
  }
  Clock& clock = *platform.clock;
  const DateTime now = clock.now_utc();
  const SteadyInstant steady_now = clock.now_steady();

  std::optional<DateTime> paused_until;
  bool onboarded = false;
  bool consent = false;
  bool memory_active = false;
  bool semantic = false;
  OrderedJson notices = OrderedJson::array();
  OrderedJson browsers = OrderedJson::array();
  bool any_connected = false;
  std::int64_t ext_later_ms = 0;
  std::optional<std::string> restart_hint;
  {
    auto engine = state.engine->lock();
    const PrivacySettings& settings = engine->settings();
    if (settings.paused_until && *settings.paused_until > now) paused_until = settings.paused_until;
    onboarded = kv(*engine, "onboarding_done").has_value();
    consent = kv(*engine, "consent_given_at").has_value();
    memory_active = settings.memory_on && !paused_until;
    if (onboarded)
      for (const char* id : kNoticeIds)
        if (!kv(*engine, std::string("notice_") + id)) notices.push_back(id);
    semantic = engine->embedder() != nullptr;

    for (const auto& browser : supported_browsers()) {
      OrderedJson b;
      b["id"] = browser.id;
      b["name"] = browser.name;
      b["installed"] = installed(browser, platform.opener);
      b["store_url"] = extension_store_url(browser.id);
      const bool connected =
          state.browser_seen->seen_within(browser.id, kConnectedSecs, steady_now);
      bool worked_before = connected;
      bool ever_seen = connected;
      if (!connected) {
        if (auto seen = kv(*engine, "browser_seen_" + std::string(browser.id))) {
          ever_seen = true;
          if (auto at = parse_rfc3339(*seen))
            worked_before = now - *at < std::chrono::seconds(kWorkedBeforeSecs);
        }
      }
      any_connected = any_connected || connected;
      b["connected"] = connected;
      b["worked_before"] = worked_before;
      b["ever_seen"] = ever_seen;
      // The build a person loads by hand where no listing is set.
      b["extension_folder"] =
          browser.id == "firefox" ? path_text(firefox_build)
          : browser.id == "safari" || browser.id == "comet" ? nullptr
                                                             : path_text(chromium_build);
      browsers.push_back(std::move(b));
    }
    if (auto later = kv(*engine, "ext_banner_later_ms")) ext_later_ms = read_signed_decimal(*later);
    restart_hint = kv(*engine, "browser_restart_hint");
  }
  // Recorded once by set-up; a state without it (a tool's) records it now, so the time since
  // launch counts from the first bootstrap instead of staying 0.
  SteadyInstant launched = state.launched.load();
  if (launched == SteadyInstant{} && state.launched.compare_exchange_strong(launched, steady_now))
    launched = steady_now;
  std::int64_t launched_secs = 0;
  if (steady_now > launched)
    launched_secs = std::chrono::duration_cast<std::chrono::seconds>(steady_now - launched).count();
  const bool restart_browser_hint =
      restart_hint == "pending" && !any_connected && launched_secs >= kRestartHintAfterSecs;

  // Read before update_ready's lock is taken: two of the state's mutexes are never held together.
  const std::optional<std::string> update_available = state.update_available.get();
  auto update_ready = state.update_ready.lock();
  const bool capturing = state.capturing->load() && memory_active;
  DefaultFolders folders;
  if (platform.folders) folders = platform.folders->default_folders();
  // On X11 the frontmost window's title can be read without a grant: that is the trust.
  const bool accessibility =
      platform.front_window && platform.front_window->frontmost_window().has_value();
  const bool autostart = platform.launch_at_login && platform.launch_at_login->is_enabled();

  OrderedJson out;
  out["update_ready"] = optional_text(*update_ready);
  out["update_available"] = optional_text(update_available);
  out["version"] = std::string(kCurrentVersion);
  out["platform"] = "Linux";
  out["consent"] = consent;
  out["onboarded"] = onboarded;
  out["capturing"] = capturing;
  out["paused_until"] = paused_until ? OrderedJson(format_rfc3339(*paused_until)) : nullptr;
  out["data_dir"] = to_valid_utf8(state.data_dir.string());
  OrderedJson f;
  f["desktop"] = path_text(folders.desktop);
  f["documents"] = path_text(folders.documents);
  f["downloads"] = path_text(folders.downloads);
  f["screenshots"] = path_text(folders.screenshots);
  out["folders"] = std::move(f);
  out["accessibility"] = accessibility;
  out["browsers"] = std::move(browsers);
  out["semantic_available"] = semantic;
  out["support_email"] = kSupportEmail;
  out["shortcut"] = "Alt+Space";
  out["shortcut_keys"] = OrderedJson::array({"Alt", "Space"});
  OrderedJson limits = OrderedJson::object();
  for (const auto& [facility, sentence] : platform.session_limits) limits[facility] = sentence;
  out["session_limits"] = std::move(limits);
  out["autostart"] = autostart;
  out["notices"] = std::move(notices);
  out["notes_app"] = "";
  out["launched_secs"] = launched_secs;
  out["ext_later_ms"] = ext_later_ms;
  out["restart_browser_hint"] = restart_browser_hint;
  return out;
}

void add_bootstrap_command(CommandTable& table) {
  table.add(command("bootstrap", Mode::immediate, &bootstrap));
}

}  // namespace vellumark::app
