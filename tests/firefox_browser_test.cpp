// Firefox ESR on a home that has never seen it: its first start makes the profile under
// ~/.config/mozilla/firefox and no ~/.mozilla. The application then writes the manifest
// where Firefox reads it, ~/.mozilla/native-messaging-hosts; the person adds the extension
// as a temporary add-on and visits pages, which reach the store labelled Firefox.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "desktop/bridge/bridge_fixtures_test.h"
#include "desktop/bridge/native_hosts.h"
#include "tests/chromium_session_test.h"
#include "tests/firefox_session_test.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppBridge;
using testing::StoredPage;
using testing::TempDir;
using testing::TestSite;

std::string site_page(const std::string& host, const std::string& path) {
  if (path != "/") return "";
  std::string name = host.substr(0, host.find('.'));
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(name[0]));
  return "<!doctype html><title>" + name + "</title><p>Words from " + name + ".</p>";
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    if (done()) return true;
  }
  return done();
}

std::optional<StoredPage> row_of(app::SharedEngine& engine, const std::string& url) {
  for (StoredPage& r : testing::stored_pages(engine)) {
    if (r.url == url) return r;
  }
  return std::nullopt;
}

// The application's browser hosts for a home of the test's own: the real manifest rules
// with the host program that the build made.
class HomeHosts final : public app::BrowserHosts {
 public:
  explicit HomeHosts(fs::path home) : home_(std::move(home)) {}
  Result<void> register_hosts() override {
    return app::register_native_hosts(app::linux_native_host_dirs(home_),
                                      fs::canonical(VELLUMARK_NATIVE_HOST));
  }
  std::optional<fs::path> extension_build(std::string_view) override { return std::nullopt; }

 private:
  fs::path home_;
};

TEST(FirefoxBrowser, AVisitOnAFreshHomeReachesTheStore) {
  ASSERT_FALSE(testing::firefox_program().empty())
      << "Firefox is not installed (scripts/setup installs firefox-esr)";
  TempDir home;
  auto profile = testing::FirefoxBrowser::first_start(home.path());
  ASSERT_TRUE(profile) << testing::read_file(home.path() / "firefox-first.log");
  EXPECT_EQ(profile->parent_path(), testing::FirefoxBrowser::profiles(home.path()));
  ASSERT_FALSE(fs::exists(home.path() / ".mozilla")) << "not the home this test is about";

  // The application starts, and writes the manifests of the browsers it finds.
  TestSite site(site_page);
  ASSERT_NE(site.port(), 0);
  app::testing::TestEngine db;
  HomeHosts hosts(home.path());
  ASSERT_TRUE(hosts.register_hosts());
  AppBridge bridge(db.engine, home.path(), std::make_shared<app::BrowserSeen>(), &hosts);
  ASSERT_EQ(bridge.error(), "");
  auto manifest = parse_json(testing::read_file(
      home.path() / ".mozilla/native-messaging-hosts/app.vellumark.native.json"));
  ASSERT_TRUE(manifest) << "no manifest where Firefox reads it";
  EXPECT_EQ((*manifest)["allowed_extensions"], Json::array({std::string(app::kFirefoxAddonId)}));

  testing::FirefoxBrowser browser(home.path(), site.port());
  auto log = [&] { return "\nfirefox's log:\n" + browser.log(); };
  ASSERT_TRUE(browser.started()) << log();
  EXPECT_EQ(browser.profile(), *profile);
  auto added = browser.add_extension(VELLUMARK_EXTENSION_BUILD "/firefox");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, std::string(app::kFirefoxAddonId));

  ASSERT_TRUE(browser.navigate("http://alpha.test/"));
  ASSERT_TRUE(browser.navigate("http://beta.test/"));
  EXPECT_TRUE(eventually([&] {
    return row_of(db.engine, "http://alpha.test/") && row_of(db.engine, "http://beta.test/");
  })) << log();
  for (const char* url : {"http://alpha.test/", "http://beta.test/"}) {
    auto row = row_of(db.engine, url);
    if (!row) continue;
    EXPECT_EQ(row->app_key, "browser:firefox") << url;
    EXPECT_EQ(row->title, url[7] == 'a' ? "Alpha" : "Beta") << url;
  }
  browser.stop();
  bridge.stop();
  EXPECT_TRUE(db.bridge_threads_ended(1));
}

}  // namespace
}  // namespace vellumark
