// Library thumbnails, called as the page calls them, with the real thumbnailer.
#include "desktop/commands/library/library_thumbs.h"

#include <gtest/gtest.h>

#include "core/base/digest.h"
#include "core/store/store.h"
#include "core/testing/pictures.h"
#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;
using testing::quoted;

class LibraryThumbsTest : public ::testing::Test {
 protected:
  fs::path cache() { return w.state().data_dir / "artifacts" / "lib-thumbs"; }
  std::size_t cached_files() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(cache(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      ++n;
    return n;
  }
  testing::Answer thumb(const std::string& args) { return w.call("lib_thumb", args); }
  std::string picture(int width = 40, int height = 30, const std::string& format = ".png") {
    return vellumark::testing::encode(vellumark::testing::quadrant_picture(width, height), format);
  }

  LibraryWorld w;
};

TEST_F(LibraryThumbsTest, TheCacheKeyIsThePathAsSentAndTheTime) {
  // The first 12 bytes of SHA-256 of "{path}|{mtime}", in hexadecimal.
  const auto digest = sha256("/a/b.png|1700000000");
  EXPECT_EQ(library_thumb_name("/a/b.png", 1'700'000'000),
            hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 12)) + ".jpg");
  EXPECT_EQ(library_thumb_name("/a/b.png", 0).size(), 28u);
  EXPECT_NE(library_thumb_name("/a/b.png", 0), library_thumb_name("/a/./b.png", 0));

  const auto file = w.file(w.desktop / "Photo.PNG", picture(), 1'700'000'000);
  auto first = thumb(R"({"path": )" + quoted(file) + "}");
  ASSERT_TRUE(first.ok) << first.json;
  ASSERT_TRUE(first.value.is_string());
  const std::string url = first.value.get<std::string>();
  ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,/9j/")) << url.substr(0, 40);
  const fs::path cached = cache() / library_thumb_name(path_text(file), 1'700'000'000);
  ASSERT_TRUE(fs::exists(cached));
  EXPECT_EQ(url, "data:image/jpeg;base64," + base64(vellumark::testing::read_file(cached)));
  // The picture fits 720 × 720 with its proportions.
  const auto made = vellumark::testing::decode(vellumark::testing::read_file(cached));
  EXPECT_EQ(made.width(), 720);
  EXPECT_EQ(made.height(), 540);

  // Asked again, the cache answers: the same reply, one file, even with the source gone
  // bad (only its time is read).
  vellumark::testing::write_file(file, "not a picture any more");
  vellumark::testing::set_mtime(file, 1'700'000'000);
  EXPECT_EQ(thumb(R"({"path": )" + quoted(file) + "}").json, first.json);
  EXPECT_EQ(cached_files(), 1u);
  // A new time is a new key: the bad picture is now decoded, and fails.
  vellumark::testing::set_mtime(file, 1'700'000'001);
  auto failed = thumb(R"({"path": )" + quoted(file) + "}");
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.text().empty());
  vellumark::testing::write_file(file, picture());
  vellumark::testing::set_mtime(file, 1'700'000'002);
  EXPECT_TRUE(thumb(R"({"path": )" + quoted(file) + "}").ok);
  EXPECT_EQ(cached_files(), 2u);
}

TEST_F(LibraryThumbsTest, AStoredEventThumbnailComesFirst) {
  const std::int64_t with = w.file_event(w.desktop / "shot.png");
  const std::int64_t without = w.file_event(w.desktop / "other.png");
  vellumark::testing::write_file(thumb_path(w.state().data_dir, with), "\xff\xd8 stored");
  const auto file = w.file(w.desktop / "pic.png", picture());
  EXPECT_EQ(
      thumb(R"({"eventId": )" + std::to_string(with) + R"(, "path": )" + quoted(file) + "}").json,
      "\"data:image/jpeg;base64," + base64("\xff\xd8 stored") + "\"");
  // Without a stored one, the path is looked at; without either, null.
  auto fell_through =
      thumb(R"({"eventId": )" + std::to_string(without) + R"(, "path": )" + quoted(file) + "}");
  EXPECT_TRUE(fell_through.value.get<std::string>().starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(thumb(R"({"eventId": )" + std::to_string(without) + "}").json, "null");
  EXPECT_EQ(thumb("{}").json, "null");
  EXPECT_EQ(thumb(R"({"eventId": null, "path": null})").json, "null");
}

TEST_F(LibraryThumbsTest, OnlyPicturesUpToSixtyMebibytesThatAreHere) {
  const std::string png = picture();
  struct Case {
    std::string name;
    std::string bytes;
    bool thumbnail;
  };
  const Case cases[] = {
      {"a.jpeg", picture(40, 30, ".jpg"), true},
      {"b.Tiff", picture(40, 30, ".tif"), true},
      {"c.gif", picture(40, 30, ".gif"), true},
      {"d.bmp", picture(40, 30, ".bmp"), true},
      {"e.heic", png, false},
      {"f.webp", picture(40, 30, ".webp"), false},
      {"g.pdf", "%PDF-1.4", false},
      {".png", png, false},  // a hidden name without an extension
      {"h", png, false},
  };
  for (const auto& c : cases) {
    const auto file = w.file(w.desktop / c.name, c.bytes);
    auto reply = thumb(R"({"path": )" + quoted(file) + "}");
    ASSERT_TRUE(reply.ok) << c.name << ": " << reply.json;
    EXPECT_EQ(reply.value.is_string(), c.thumbnail) << c.name;
  }
  // 62,914,560 bytes get a thumbnail, one more byte none (the PNG padded after its end).
  const auto big = w.file(w.desktop / "big.png", png);
  fs::resize_file(big, 62'914'560);
  EXPECT_TRUE(thumb(R"({"path": )" + quoted(big) + "}").value.is_string());
  fs::resize_file(big, 62'914'561);
  EXPECT_EQ(thumb(R"({"path": )" + quoted(big) + "}").json, "null");
  // Only in the cloud: none.
  const auto cloud = w.file(w.desktop / "cloud.png", png);
  w.folders.cloud_only.push_back(cloud);
  EXPECT_EQ(thumb(R"({"path": )" + quoted(cloud) + "}").json, "null");
}

TEST_F(LibraryThumbsTest, AVanishedPathIsRejected) {
  auto gone = thumb(R"({"path": )" + quoted(w.desktop / "gone.png") + "}");
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text(), "No such file or directory");
  // So is one that is not a picture at all though it is named like one.
  const auto fake = w.file(w.desktop / "fake.jpg", "hello");
  auto bad = thumb(R"({"path": )" + quoted(fake) + "}");
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.text().empty());
  EXPECT_EQ(cached_files(), 0u);
  // A wrong type is refused by the dispatcher.
  EXPECT_TRUE(thumb(R"({"path": 5})").text().starts_with("invalid args `path` for command"));
}

// What an uninstall relies on: once quitting, no thumbnail is written, and a data folder it
// removed is not made again by a thumbnail asked for afterwards.
TEST_F(LibraryThumbsTest, NothingIsWrittenOnceQuittingNorIntoADataFolderThatIsGone) {
  auto of = [&](const fs::path& file) { return thumb(R"({"path": )" + quoted(file) + "}"); };
  // A cache folder that went is made again below the data folder.
  fs::remove_all(cache());
  const auto first = w.file(w.desktop / "first.png", picture());
  EXPECT_TRUE(of(first).value.is_string());
  EXPECT_EQ(cached_files(), 1u);

  w.state().quitting->store(true);
  const auto second = w.file(w.desktop / "second.png", picture());
  EXPECT_TRUE(of(second).value.is_null()) << "no thumbnail is made while quitting";
  EXPECT_TRUE(of(first).value.is_string()) << "what is cached is still shown";
  EXPECT_EQ(cached_files(), 1u);
  w.state().quitting->store(false);

  const fs::path data = w.state().data_dir;
  fs::remove_all(data);
  EXPECT_FALSE(of(second).ok);
  EXPECT_FALSE(fs::exists(data));
}

}  // namespace
}  // namespace vellumark::app
