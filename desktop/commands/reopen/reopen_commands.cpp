#include "desktop/commands/reopen/reopen_commands.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "core/base/url.h"
#include "desktop/platform/opener.h"
#include "desktop/state/supported_browsers.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// --- reading the plan ------------------------------------------------------------------------

Result<std::string> required_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_string()) return fail(invalid_type_text(*it, "a string"));
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(invalid_type_text(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<const Json*> required_list(const Json& plan, const char* key) {
  auto it = plan.find(key);
  if (it == plan.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_array()) return fail(invalid_type_text(*it, "a sequence"));
  return &*it;
}

Result<ReopenUrl> read_url(const Json& value) {
  if (!value.is_object()) return fail(invalid_type_text(value, "struct ReopenUrl"));
  auto url = required_text(value, "url");
  if (!url) return fail(url.error());
  auto browser = optional_text_member(value, "browser");
  if (!browser) return fail(browser.error());
  auto title = optional_text_member(value, "title");
  if (!title) return fail(title.error());
  return ReopenUrl{std::move(*url), std::move(*browser), std::move(*title)};
}

Result<ReopenApp> read_app(const Json& value) {
  if (!value.is_object()) return fail(invalid_type_text(value, "struct ReopenApp"));
  auto key = required_text(value, "key");
  if (!key) return fail(key.error());
  auto name = required_text(value, "name");
  if (!name) return fail(name.error());
  return ReopenApp{std::move(*key), std::move(*name)};
}

// --- opening -----------------------------------------------------------------------------------

// The address to open when `url` is a web page: http or https by its parsed scheme. The
// parsed form is what opens, so the browser gets the address as the check read it.
std::optional<std::string> web_page_address(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  return parsed->href();
}

Result<void> open_page(Opener& opener, const std::string& address,
                       const std::optional<std::string>& browser) {
  const auto ids = browser_desktop_ids(browser.value_or(""));
  const bool installed =
      std::ranges::any_of(ids, [&](std::string_view id) { return opener.has_application(id); });
  // The Chromium-family extensions may name a browser that is not installed here: the page
  // then opens in the default browser rather than not at all.
  if (!installed) return opener.open_url(address);
  return opener.open_url_with(address, std::vector<std::string>(ids.begin(), ids.end()));
}

// Whether a file of the plan is there to be opened. A relative path would be read against
// this process's folder, and a zero byte would cut the path short: neither names the file
// the memory saw.
std::optional<fs::path> present_file(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  fs::path path = path_from_text(text);
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec)) || ec) return std::nullopt;
  return path;
}

// A key that can only be the name of a desktop entry or the class its windows carry, never
// a path or an option.
bool could_name_an_entry(std::string_view key) {
  return !key.empty() && !key.starts_with('-') && key.find(' ') == std::string_view::npos &&
         key.find('/') == std::string_view::npos;
}

}  // namespace

Result<ReopenPlan> ArgCodec<ReopenPlan>::read(const Json& value) {
  if (!value.is_object()) return fail(invalid_type_text(value, "struct ReopenPlan"));
  ReopenPlan plan;
  auto urls = required_list(value, "urls");
  if (!urls) return fail(urls.error());
  for (const Json& item : **urls) {
    auto url = read_url(item);
    if (!url) return fail(url.error());
    plan.urls.push_back(std::move(*url));
  }
  auto files = required_list(value, "files");
  if (!files) return fail(files.error());
  for (const Json& item : **files) {
    if (!item.is_string()) return fail(invalid_type_text(item, "a string"));
    plan.files.push_back(item.get<std::string>());
  }
  auto apps = required_list(value, "apps");
  if (!apps) return fail(apps.error());
  for (const Json& item : **apps) {
    auto app = read_app(item);
    if (!app) return fail(app.error());
    plan.apps.push_back(std::move(*app));
  }
  return plan;
}

OrderedJson to_json(const ReopenCounts& counts) {
  OrderedJson j;
  j["opened"] = counts.opened;
  j["missing"] = counts.missing;
  return j;
}

// A few thousand events under the engine's mutex at a time (a few milliseconds), so that a
// long period never keeps recording and search waiting.
constexpr std::size_t kReopenRowsPerHold = 4000;

Result<ReopenPlan> reopen_prepare(AppState& state, std::int64_t start_ms, std::int64_t end_ms) {
  ReopenPlanner planner(start_ms, end_ms);
  for (;;) {
    auto engine = state.engine->lock();
    auto done = planner.step(engine->store(), kReopenRowsPerHold);
    if (!done) return fail(done.error());
    if (*done) return planner.take();
  }
}

ReopenCounts reopen_do(const AppHandle& app, ReopenPlan plan) {
  ReopenCounts counts;
  Opener* opener = app.platform->opener;

  std::size_t pages = 0;
  for (const ReopenUrl& page : plan.urls) {
    if (pages == kReopenUrlLimit) break;
    const auto address = web_page_address(page.url);
    if (!address) continue;
    ++pages;
    const bool opened = opener && open_page(*opener, *address, page.browser);
    ++(opened ? counts.opened : counts.missing);
  }

  for (std::size_t i = 0; i < std::min(plan.files.size(), kReopenFileLimit); ++i) {
    const auto path = present_file(plan.files[i]);
    const bool opened = path && opener && opener->open_path(*path);
    ++(opened ? counts.opened : counts.missing);
  }

  for (std::size_t i = 0; i < std::min(plan.apps.size(), kReopenAppLimit) && opener; ++i) {
    const std::string& key = plan.apps[i].key;
    if (!could_name_an_entry(key)) continue;
    const auto entry = opener->application_entry(key);
    if (entry && opener->launch_entry(*entry)) ++counts.opened;
  }
  return counts;
}

void add_reopen_commands(CommandTable& table) {
  table.add(command("reopen_prepare", Mode::immediate, &reopen_prepare, {"startMs", "endMs"}));
  table.add(command("reopen_do", Mode::background, &reopen_do, {"plan"}));
}

}  // namespace vellumark::app
