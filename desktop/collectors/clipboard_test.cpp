#include "desktop/collectors/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <thread>

#include "core/testing/xvfb.h"
#include "core/tools/image_library.h"
#include "core/tools/picture.h"
#include "desktop/collectors/collectors_harness_test.h"
#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/x11_pasteboard.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vellumark::testing::ClipboardOwner;
using vellumark::testing::Xvfb;

bool pump_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;  // a loaded machine's X server
  do {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (ready()) return true;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return ready();
}

std::string picture_bytes(PictureKind kind) {
  init_image_library();
  auto noise = vips::VImage::gaussnoise(48, 48)
                   .cast(VIPS_FORMAT_UCHAR)
                   .bandjoin({vips::VImage::gaussnoise(48, 48).cast(VIPS_FORMAT_UCHAR),
                              vips::VImage::gaussnoise(48, 48).cast(VIPS_FORMAT_UCHAR)});
  auto bytes = encode_picture(Picture(noise), kind, 90);
  return bytes ? *bytes : std::string();
}

class ClipboardCollectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new Xvfb();
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  ClipboardCollectorTest() : pasteboard_(post_to_main) {
    pump_until([] { return true; });
    config_.folder = app_.ts.dir.path() / "artifacts" / "clipboard";
    fs::create_directories(config_.folder);
    config_.engine = app_.engine();
    config_.save_pictures = true;
    config_.keep_text = true;
    in_front("org.gnome.TextEditor");
    state_.last_change_count = pasteboard_.change_count();
  }

  void in_front(std::string key) {
    std::lock_guard l(app_.front.mutex);
    app_.front.window = FrontWindow{key, "An editor", "draft.txt"};
  }

  // Another program copies; then one pass of the collector runs (on its own thread, while
  // this one runs GTK's main loop) and what it sent is returned.
  std::vector<Event> copy_and_pass(const std::vector<ClipboardOwner::Offer>& offers) {
    const auto before = pasteboard_.change_count();
    owner_ = std::make_unique<ClipboardOwner>(VELLUMARK_CLIPBOARD_OWNER, offers);
    EXPECT_TRUE(pump_until([&] { return pasteboard_.change_count() != before; }));
    std::atomic<bool> done{false};
    std::thread worker([&] {
      clipboard_pass(state_, config_, ClipboardSources{&app_.clock, &pasteboard_, &app_.front},
                     app_.state().capture_tx);
      done = true;
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    return app_.sent();
  }

  std::vector<Event> copy_text(const std::string& text) {
    return copy_and_pass({{"UTF8_STRING", text}});
  }

  std::optional<std::string> skipped_today() {
    return app_.kv_get("lib:clip_skipped:" + day_key(app_.clock.now_utc()));
  }

  static Xvfb* xvfb_;
  testing::CollectorsApp app_;
  X11Pasteboard pasteboard_;
  ClipboardConfig config_;
  ClipboardState state_;
  std::unique_ptr<ClipboardOwner> owner_;
};

Xvfb* ClipboardCollectorTest::xvfb_ = nullptr;

TEST_F(ClipboardCollectorTest, RecordsCopiedTextWithTheWindowInFront) {
  auto events = copy_text("Meeting moved to Thursday at ten");
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_EQ(e.source_type, SourceType::clipboard);
  EXPECT_EQ(e.event_type, EventType::copied);
  EXPECT_EQ(e.extracted_text, "Meeting moved to Thursday at ten");
  EXPECT_EQ((*e.metadata)["kind"], "text");
  EXPECT_EQ((*e.metadata)["chars"], 32);
  EXPECT_EQ(e.application_key, "org.gnome.TextEditor");
  EXPECT_EQ(e.window_title, "draft.txt");
  EXPECT_EQ(e.timestamp_start, app_.clock.now_utc());
}

TEST_F(ClipboardCollectorTest, SkipsARepeatOfTheLastCopyOnly) {
  EXPECT_EQ(copy_text("first copied line").size(), 1u);
  EXPECT_EQ(copy_text("first copied line").size(), 0u);
  EXPECT_EQ(copy_text("second copied line").size(), 1u);
  EXPECT_EQ(copy_text("first copied line").size(), 1u);
}

TEST_F(ClipboardCollectorTest, NeverRecordsCopiesMadeInTheApplication) {
  in_front("app.vellumark.desktop");
  EXPECT_TRUE(copy_text("found in the memory").empty());
  in_front("org.gnome.TextEditor");
  EXPECT_EQ(copy_text("found in the memory").size(), 1u);
}

// A private window's copies are its own: while the connected extension of the browser in
// front says none of its windows has the focus, nothing copied is recorded.
TEST_F(ClipboardCollectorTest, NeverRecordsCopiesMadeInAPrivateBrowserWindow) {
  config_.browser_seen = std::make_shared<BrowserSeen>();
  config_.browser_seen->note_focus(1, "chromium", false);
  in_front("Chromium");
  EXPECT_TRUE(copy_text("a private marker").empty());
  config_.browser_seen->note_focus(1, "chromium", true);
  EXPECT_EQ(copy_text("a private marker").size(), 1u) << "a window the extension knows";
  config_.browser_seen->note_focus(1, "chromium", false);
  in_front("org.gnome.TextEditor");
  EXPECT_EQ(copy_text("another program's copy").size(), 1u);
}

TEST_F(ClipboardCollectorTest, SkipsWhatPasswordManagersMark) {
  EXPECT_TRUE(copy_and_pass({{"UTF8_STRING", "correct horse battery staple"},
                             {"x-kde-passwordManagerHint", "secret"}})
                  .empty());
  EXPECT_TRUE(
      copy_and_pass({{"UTF8_STRING", "a transient thing"}, {"org.nspasteboard.ConcealedType", ""}})
          .empty());
  EXPECT_EQ(skipped_today(), std::nullopt);
  // The hint with another value conceals nothing.
  EXPECT_EQ(copy_and_pass(
                {{"UTF8_STRING", "an ordinary sentence"}, {"x-kde-passwordManagerHint", "none"}})
                .size(),
            1u);
}

TEST_F(ClipboardCollectorTest, CountsRefusedSecretsButNotTinyCopies) {
  EXPECT_TRUE(copy_text("AKIAIOSFODNN7EXAMPLE").empty());
  EXPECT_EQ(skipped_today(), "1");
  EXPECT_TRUE(copy_text("ab").empty());
  EXPECT_EQ(skipped_today(), "1");
}

TEST_F(ClipboardCollectorTest, SavesPicturesPrivatelyAndNeverOverAnEarlierOne) {
  const std::string png = picture_bytes(PictureKind::Png);
  ASSERT_GT(png.size(), 1024u);
  auto first =
      copy_and_pass({{"image/png", png}, {"UTF8_STRING", "ignored when a picture is there"}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].event_type, EventType::captured);
  EXPECT_EQ((*first[0].metadata)["from"], "clipboard");
  EXPECT_EQ((*first[0].metadata)["size"], png.size());
  const fs::path saved = *first[0].screenshot_reference;
  EXPECT_EQ(saved.filename(), "Clipboard 2024-05-01 at 09.15.00.png");
  EXPECT_EQ(vellumark::testing::read_file(saved), png);
  struct stat st;
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another picture in the same second gets a name of its own.
  const std::string other = picture_bytes(PictureKind::Png);
  auto second = copy_and_pass({{"image/png", other}});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(fs::path(*second[0].screenshot_reference).filename(),
            "Clipboard 2024-05-01 at 09.15.00 2.png");
  EXPECT_EQ(vellumark::testing::read_file(saved), png);
}

TEST_F(ClipboardCollectorTest, SmallPicturesGiveWayToTheText) {
  auto events =
      copy_and_pass({{"image/png", std::string(800, 'p')}, {"UTF8_STRING", "the caption text"}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, EventType::copied);
}

TEST_F(ClipboardCollectorTest, TurnsTiffIntoPng) {
  auto events = copy_and_pass({{"image/tiff", picture_bytes(PictureKind::Tiff)}});
  ASSERT_EQ(events.size(), 1u);
  const std::string saved = vellumark::testing::read_file(*events[0].screenshot_reference);
  EXPECT_EQ(picture_kind(saved), PictureKind::Png);
  EXPECT_EQ((*events[0].metadata)["size"], saved.size());
}

TEST_F(ClipboardCollectorTest, RecordsTheTextWhenPicturesAreOff) {
  config_.save_pictures = false;
  auto events = copy_and_pass(
      {{"image/png", picture_bytes(PictureKind::Png)}, {"UTF8_STRING", "the caption text"}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, EventType::copied);
}

TEST(ClipboardFingerprint, SamplesBlocksAndTheLength) {
  std::vector<std::uint8_t> data(100'000, 7);
  const auto base = sampled_fingerprint(data);
  auto changed_in_sample = data;
  changed_in_sample[32'768 + 10] = 8;
  auto changed_between = data;
  changed_between[5000] = 8;  // between sampled blocks
  auto longer = data;
  longer.push_back(7);
  EXPECT_NE(sampled_fingerprint(changed_in_sample), base);
  EXPECT_EQ(sampled_fingerprint(changed_between), base);
  EXPECT_NE(sampled_fingerprint(longer), base);
  EXPECT_EQ(sampled_fingerprint({}), 14695981039346656037ull);
}

}  // namespace
}  // namespace vellumark::app
