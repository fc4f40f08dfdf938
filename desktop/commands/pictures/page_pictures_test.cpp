// The page server's pictures as a shell asks for them, on the real run time and a real
// encrypted store: what each address answers, what it refuses without touching the file,
// and that none of it waits for the engine's mutex.
#include "desktop/commands/pictures/page_pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "core/base/base64.h"
#include "core/store/store.h"
#include "core/testing/pictures.h"
#include "desktop/commands/library/library_world_test.h"
#include "desktop/quick/quick_state.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LibraryWorld;

// The request path of a file's thumbnail or an application's icon, each name encoded as a
// page encodes it (only what these tests' names need).
std::string address_of(std::string_view prefix, const fs::path& path) {
  std::string out(prefix);
  for (const auto& name : path.relative_path()) {
    out += '/';
    for (char c : name.string()) out += c == ' ' ? std::string("%20") : std::string(1, c);
  }
  return out;
}

class PagePicturesTest : public ::testing::Test {
 protected:
  // The answer for a request path, waited for (bounded: a lost answer fails the test).
  std::optional<EmbeddedAsset> ask(const std::string& path) {
    auto answered = std::make_shared<std::promise<std::optional<EmbeddedAsset>>>();
    auto future = answered->get_future();
    pictures.serve(path, [answered](std::optional<EmbeddedAsset> a) { answered->set_value(std::move(a)); });
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer for " << path;
      return std::nullopt;
    }
    return future.get();
  }
  std::size_t cached_files() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(w.state().data_dir / "artifacts" / "lib-thumbs", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }
  std::string png(int width = 40, int height = 30) {
    return vellumark::testing::encode(vellumark::testing::quadrant_picture(width, height), ".png");
  }

  LibraryWorld w;
  PagePictures pictures{[this] { return std::optional<AppHandle>(w.app); }, w.runtime};
};

TEST_F(PagePicturesTest, EventThumbnailsAreTheStoredFiles) {
  const std::int64_t id = w.file_event(w.desktop / "shot.png", SourceType::screenshot);
  vellumark::testing::write_file(thumb_path(w.state().data_dir, id), "\xff\xd8 stored");
  // Held by the test throughout: nothing here waits for the engine.
  auto engine = w.engine();
  auto stored = ask("/thumb/" + std::to_string(id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->mime, "image/jpeg");
  EXPECT_EQ(stored->bytes, "\xff\xd8 stored");
  EXPECT_FALSE(ask("/thumb/" + std::to_string(id + 1)));
  EXPECT_FALSE(ask("/thumb/x"));
}

// A file is read only when the memory lists it or it was handed to the pages; any other
// path, however it is written, is refused before the file is touched (no cache file is made).
TEST_F(PagePicturesTest, FileThumbnailsOnlyOfFilesTheMemoryListsOrThePagesWereHanded) {
  const fs::path listed = w.file(w.desktop / "My Trip" / "lake.png", png());
  w.file_event(listed);
  const fs::path described = w.file(w.documents / "scan.png", png());
  w.described(described, "media", 1'700'000'000);
  const fs::path handed = w.file(w.downloads / "picked.png", png());
  w.state().handed_files->add(std::vector<std::string>{path_text(handed)});
  const fs::path stranger = w.file(w.downloads / "stranger.png", png());
  const fs::path listed_pdf = w.file(w.documents / "a.pdf", "%PDF-1.4");
  w.file_event(listed_pdf);
  const fs::path listed_gone = w.desktop / "gone.png";
  w.file_event(listed_gone);
  const fs::path listed_broken = w.file(w.desktop / "broken.png", "not a picture");
  w.file_event(listed_broken);

  auto engine = w.engine();
  for (const fs::path& ok : {listed, described, handed}) {
    auto made = ask(address_of("/lib-thumb", ok));
    ASSERT_TRUE(made) << ok;
    EXPECT_EQ(made->mime, "image/jpeg");
    EXPECT_TRUE(made->bytes.starts_with("\xff\xd8")) << ok;
  }
  EXPECT_EQ(cached_files(), 3u);
  for (const fs::path& refused : {stranger, listed_pdf, listed_gone, listed_broken})
    EXPECT_FALSE(ask(address_of("/lib-thumb", refused))) << refused;
  // The stranger is refused before it is read; the listed PDF, the gone file and the broken
  // picture are looked at and give nothing.
  EXPECT_EQ(cached_files(), 3u);
  // The same listed file named by a path that climbs or hides a slash is not asked about.
  const std::string climbing = address_of("/lib-thumb", w.desktop) + "/..%2F" + "Desktop/lake.png";
  EXPECT_FALSE(ask(climbing));
  EXPECT_FALSE(ask(address_of("/lib-thumb", w.desktop / "My Trip") + "/%2E%2E/My%20Trip/lake.png"));
}

TEST_F(PagePicturesTest, IconsOnlyOfApplicationsTheBarListsSharedWithTheCommand) {
  const std::string entry = "/usr/share/applications/org.example.Editor.desktop";
  const std::string other = "/usr/share/applications/org.example.Other.desktop";
  const std::string icon = png(64, 64);
  {
    std::lock_guard lock(w.apps.mutex);
    w.apps.icons[entry] = icon;
    w.apps.icons[other] = icon;
  }
  w.quick().apps.lock()->items = {QuickItem::app(entry, "Editor")};
  {
    auto engine = w.engine();
    auto made = ask(address_of("/icon", entry));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->mime, "image/png");
    EXPECT_EQ(made->bytes, icon);
    // An application the bar does not list is never looked up.
    EXPECT_FALSE(ask(address_of("/icon", other)));
    EXPECT_EQ(w.apps.icon_calls.load(), 1);
  }
  // The command answers from the same icon, made once.
  auto reply = w.call("quick_icon", R"({"target": ")" + entry + "\"}");
  EXPECT_EQ(reply.json, "\"data:image/png;base64," + base64_encode(icon) + "\"");
  EXPECT_EQ(w.apps.icon_calls.load(), 1);
}

// Ten asked at once: three are made at a time, and every one is answered once.
TEST_F(PagePicturesTest, AtMostThreeAreMadeAtOnceAndEveryRequestIsAnswered) {
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0, most = 0;
  bool open = false;
  PagePictures gated(
      [&]() -> std::optional<AppHandle> {
        std::unique_lock lock(mutex);
        most = std::max(most, ++inside);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --inside;
        return w.app;
      },
      w.runtime);
  std::vector<std::future<std::optional<EmbeddedAsset>>> answers;
  for (int i = 1; i <= 10; ++i) {
    auto p = std::make_shared<std::promise<std::optional<EmbeddedAsset>>>();
    answers.push_back(p->get_future());
    gated.serve("/thumb/" + std::to_string(i), [p](std::optional<EmbeddedAsset> a) { p->set_value(std::move(a)); });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return inside == 3; }));
    open = true;
    changed.notify_all();
  }
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(a.get());  // no event has a thumbnail
  }
  EXPECT_EQ(most, 3);
}

TEST_F(PagePicturesTest, OnceTheRunTimeStoppedEveryRequestIsAnsweredNotFound) {
  TaskRuntime stopped;
  stopped.stop(5s);
  const std::int64_t id = w.file_event(w.desktop / "shot.png", SourceType::screenshot);
  vellumark::testing::write_file(thumb_path(w.state().data_dir, id), "\xff\xd8 stored");
  PagePictures late([this] { return std::optional<AppHandle>(w.app); }, stopped);
  int answered = 0;
  late.serve("/thumb/" + std::to_string(id), [&](std::optional<EmbeddedAsset> a) {
    ++answered;
    EXPECT_FALSE(a);
  });
  EXPECT_EQ(answered, 1);
}

}  // namespace
}  // namespace vellumark::app
