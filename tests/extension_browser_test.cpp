// The browser extension as a person meets it: Debian's Chromium, headless, under a temporary
// home, loads the extension from extension/build/chromium ("Load unpacked", through
// DevTools) and starts vellumark-native-host
// through the manifest that register_native_hosts writes. A person visits pages while the
// application is stopped, the application starts, and the person goes on: follows a link,
// changes the address with history.pushState, selects text, waits for a late title and
// opens a private window. The store is read back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "desktop/bridge/bridge_fixtures_test.h"
#include "desktop/bridge/native_hosts.h"
#include "tests/chromium_session_test.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppBridge;
using testing::ExtensionBrowser;
using testing::StoredPage;
using testing::TempDir;
using testing::TestSite;

// Pages named after their host: "alpha.test" shows "Alpha", with a paragraph to select and
// a link to gamma.test. "/late-title" sets its title a moment after it has loaded.
std::string site_page(const std::string& host, const std::string& path) {
  if (path == "/favicon.ico") return "";
  if (path == "/late-title") {
    return "<!doctype html><title>Waiting</title><p>Soon</p>"
           "<script>addEventListener('load', () => setTimeout(() => "
           "document.title = 'The late title', 300))</script>";
  }
  std::string name = host.substr(0, host.find('.'));
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(name[0]));
  return "<!doctype html><title>" + name + "</title><p>Words worth keeping from " + name +
         ".</p><a href=\"http://gamma.test/\">On to Gamma</a>";
}

std::optional<StoredPage> row_of(app::SharedEngine& engine, const std::string& url) {
  for (StoredPage& r : testing::stored_pages(engine)) {
    if (r.url == url) return r;
  }
  return std::nullopt;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    if (done()) return true;
  }
  return done();
}

TEST(ExtensionBrowser, VisitsReachTheStoreThroughTheHostAndTheApplication) {
  ASSERT_FALSE(testing::chromium_program().empty())
      << "Chromium is not installed (scripts/setup installs it)";
  TempDir home;
  TestSite site(site_page);
  ASSERT_NE(site.port(), 0);
  ExtensionBrowser browser(home, site.port(), fs::canonical(VELLUMARK_NATIVE_HOST));
  ASSERT_TRUE(browser.manifest_written());
  auto manifest = parse_json(
      testing::read_file(browser.profile() / "NativeMessagingHosts/app.vellumark.native.json"));
  ASSERT_TRUE(manifest) << "no native-messaging manifest in Chromium's own folder";
  const std::string origin = "chrome-extension://" + std::string(app::kChromiumExtensionId) + "/";
  ASSERT_NE(std::find((*manifest)["allowed_origins"].begin(), (*manifest)["allowed_origins"].end(),
                      origin),
            (*manifest)["allowed_origins"].end());
  ASSERT_TRUE(browser.started());
  auto& devtools = browser.devtools();
  auto log = [&] { return "\nchromium's log:\n" + browser.log(); };

  // The id is the one the manifest allows, fixed by the key in the extension's manifest.
  ASSERT_EQ(browser.load_extension(), app::kChromiumExtensionId) << log();
  ASSERT_FALSE(browser.attach("service_worker", origin).empty())
      << "the extension's worker did not start" << log();

  // With the application stopped, the host answers in its place. The popup (opened in a
  // tab of its own) shows the state, and the button's badge what the popup shows. Once it
  // does, the extension has started: a page that a new extension's worker meets before its
  // listeners are in place is not announced to it.
  const std::string popup = browser.open_tab(origin + "popup.html");
  ASSERT_FALSE(popup.empty());
  auto shown = [&] {
    auto state = devtools.evaluate(
        popup,
        "chrome.action.getBadgeText({}).then((badge) => document.body.dataset.state + "
        "' ' + badge + ' ' + document.getElementById('badge').textContent)");
    return state && state->is_string() ? state->get<std::string>() : std::string("?");
  };
  EXPECT_TRUE(eventually([&] { return shown() == "app_not_running OFF OFF"; })) << shown();

  // The host keeps the pages visited meanwhile.
  const std::string tab = browser.open_tab("http://alpha.test/");
  ASSERT_FALSE(tab.empty()) << log();
  ASSERT_TRUE(browser.navigate(tab, "http://beta.test/"));

  // The application starts, with selected text wanted: the host replays the kept pages.
  app::testing::TestEngine db;
  db.engine->lock()->set_send_selection(true);
  AppBridge bridge(db.engine, home.path());
  ASSERT_EQ(bridge.error(), "");
  EXPECT_TRUE(eventually([&] {
    return row_of(db.engine, "http://alpha.test/").has_value() &&
           row_of(db.engine, "http://beta.test/").has_value();
  })) << "the pages visited while the application was stopped were not replayed"
      << log();
  // The popup asks afresh each time it opens.
  ASSERT_TRUE(browser.navigate(popup, origin + "popup.html"));
  EXPECT_TRUE(eventually([&] { return shown() == "capturing  "; })) << shown();

  // A link, then two same-document navigations, the second with text selected.
  ASSERT_TRUE(browser.run_and_wait_for_load(tab, "document.querySelector('a').click()"));
  ASSERT_TRUE(devtools.evaluate(tab, "history.pushState({}, '', '/section')"));
  EXPECT_TRUE(
      eventually([&] { return row_of(db.engine, "http://gamma.test/section").has_value(); }));
  ASSERT_TRUE(devtools.evaluate(tab,
                                "getSelection().selectAllChildren(document.querySelector('p'));"
                                "history.pushState({}, '', '/selected')"));
  ASSERT_TRUE(browser.navigate(tab, "http://delta.test/late-title"));
  // The title comes 300 ms after the load: leaving the page before then would take it
  // away, and a loaded machine can take that long to get to the next step.
  EXPECT_TRUE(eventually([&] {
    auto late = row_of(db.engine, "http://delta.test/late-title");
    return late && late->title == "The late title";
  })) << log();

  // A private window's page, then one more ordinary page: once that one is recorded, the
  // private one would have been too.
  auto context = devtools.call("Target.createBrowserContext");
  ASSERT_TRUE(context) << context.error();
  ASSERT_FALSE(browser.open_tab("http://secret.test/", (*context)["browserContextId"]).empty());
  ASSERT_TRUE(browser.navigate(tab, "http://omega.test/"));
  EXPECT_TRUE(eventually([&] { return row_of(db.engine, "http://omega.test/").has_value(); }))
      << log();

  browser.stop();
  bridge.stop();

  std::vector<StoredPage> stored = testing::stored_pages(db.engine);
  std::vector<std::string> urls;
  for (const StoredPage& r : stored) urls.push_back(r.url);
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "http://alpha.test/",
                      "http://beta.test/",
                      "http://delta.test/late-title",
                      "http://gamma.test/",
                      "http://gamma.test/section",
                      "http://gamma.test/selected",
                      "http://omega.test/",
                  }))
      << log();
  for (const StoredPage& r : stored) {
    EXPECT_EQ(r.app_key, "browser:chromium") << r.url;
    if (r.url == "http://gamma.test/selected") {
      EXPECT_EQ(r.text, "Words worth keeping from Gamma.");
    } else {
      EXPECT_EQ(r.text, "") << r.url << " carries a selection";
    }
    if (r.url == "http://alpha.test/") {
      EXPECT_EQ(r.title, "Alpha");
    }
    if (r.url == "http://gamma.test/") {
      EXPECT_EQ(r.title, "Gamma");
    }
  }
  EXPECT_TRUE(db.bridge_threads_ended(1));
}

}  // namespace
}  // namespace vellumark
