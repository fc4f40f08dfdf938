/*
 * Checks the reading of picture addresses as plain text, with no files or server behind it. One
 * table pairs request paths with the exact picture each names, or with none; a second test checks
 * the looser question of whether a path belongs to the picture server at all. The two differ on
 * purpose: "/thumb/x" is claimed but names nothing.
 */
#include "desktop/commands/pictures/picture_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vellumark::app {
namespace {

using Kind = PictureAddress::Kind;

// These three builders leave the field that their kind does not use at its default, as the reader
// does, because the comparison covers every field.
PictureAddress event(std::int64_t id) {
  return PictureAddress{Kind::event_thumbnail, id, {}};
}
PictureAddress file(std::string path) {
  return PictureAddress{Kind::file_thumbnail, 0, std::move(path)};
}
PictureAddress icon(std::string path) {
  return PictureAddress{Kind::app_icon, 0, std::move(path)};
}

// What each request path names; a hostile or malformed one names nothing.
TEST(PictureAddress, ReadsWhatEachAddressNamesAndNothingElse) {
  struct Case {
    std::string path;
    std::optional<PictureAddress> named;
  };
  // The longest name accepted. With its slash it takes 256 bytes, so 16 of them fill the path
  // limit of 4096 exactly, and one more name must be refused.
  const std::string long_name(255, 'n');
  std::string long_path;
  while (long_path.size() + 1 + long_name.size() <= 4096) long_path += "/" + long_name;
  ASSERT_EQ(long_path.size(), 4096u);
  // Limits are tested in pairs, the last accepted value beside the first refused one. The case
  // with a raw NUL byte gives its length, 26, because a string built from the bare literal would
  // end at "a.png" and name a file. `long_path` brings its own leading slash, so its prefix is
  // written without one.
  const std::vector<Case> cases = {
      {"/thumb/12", event(12)},
      {"/thumb/9223372036854775807", event(9223372036854775807)},
      {"/thumb/9223372036854775808", std::nullopt},
      {"/thumb/0", std::nullopt},
      {"/thumb/-3", std::nullopt},
      {"/thumb/+3", std::nullopt},
      {"/thumb/3a", std::nullopt},
      {"/thumb/%33", std::nullopt},
      {"/thumb/3/", std::nullopt},
      {"/thumb/", std::nullopt},
      {"/thumb/00000000000000000012", std::nullopt},
      {"/lib-thumb/home/a/x.png", file("/home/a/x.png")},
      {"/lib-thumb/home/a/My%20Pictures/%C3%A9t%C3%A9%25.png", file("/home/a/My Pictures/été%.png")},
      {"/lib-thumb/home/a/back\\slash.png", file("/home/a/back\\slash.png")},
      {"/lib-thumb/x.png", file("/x.png")},
      // Climbing out, written plainly or encoded.
      {"/lib-thumb/home/a/../../etc/passwd", std::nullopt},
      {"/lib-thumb/home/a/%2E%2E/%2e%2e/etc/passwd", std::nullopt},
      {"/lib-thumb/home/./a.png", std::nullopt},
      {"/lib-thumb/home/%2E/a.png", std::nullopt},
      // A slash or a NUL byte inside a name, an empty name, a malformed escape.
      {"/lib-thumb/home%2Fa%2Fx.png", std::nullopt},
      {"/lib-thumb/home/a%2fx.png", std::nullopt},
      {"/lib-thumb/home/a.png%00.jpg", std::nullopt},
      {std::string("/lib-thumb/home/a.png\0.jpg", 26), std::nullopt},
      {"/lib-thumb/home//a.png", std::nullopt},
      {"/lib-thumb/home/a/", std::nullopt},
      {"/lib-thumb/", std::nullopt},
      {"/lib-thumb/home/a%2", std::nullopt},
      {"/lib-thumb/home/a%", std::nullopt},
      {"/lib-thumb/home/a%zz.png", std::nullopt},
      // Names and paths longer than the system takes.
      {"/lib-thumb/home/" + long_name, file("/home/" + long_name)},
      {"/lib-thumb/home/" + long_name + "n", std::nullopt},
      {"/lib-thumb" + long_path, file(long_path)},
      {"/lib-thumb" + long_path + "/x", std::nullopt},
      {"/lib-thumb/" + std::string(100000, 'a'), std::nullopt},
      {"/icon/usr/share/applications/org.example.Editor.desktop",
       icon("/usr/share/applications/org.example.Editor.desktop")},
      {"/icon/usr/share/applications/%2E%2E/x.desktop", std::nullopt},
      {"/icon/", std::nullopt},
      // Not picture addresses at all.
      {"/thumbs/12", std::nullopt},
      {"/index.html", std::nullopt},
      {"/img/icon.png", std::nullopt},
      {"", std::nullopt},
  };
  // An expected none also fails if any picture is named. The message shows 80 bytes at most, since
  // one case is over 100,000 long.
  for (const Case& c : cases) {
    EXPECT_EQ(read_picture_address(c.path), c.named) << c.path.substr(0, 80);
  }
}

// Only the prefix decides, with its closing slash and in lower case: "/thumb/" is claimed,
// "/thumb" and "/Thumb/1" are not.
TEST(PictureAddress, ClaimsEverythingUnderTheThreeAddressesAndNoAsset) {
  for (const char* path : {"/thumb/1", "/thumb/x", "/thumb/", "/lib-thumb/", "/lib-thumb/a%2Fb",
                           "/icon/usr/a.desktop"})
    EXPECT_TRUE(is_picture_address(path)) << path;
  for (const char* path : {"/thumb", "/lib-thumb", "/icon", "/index.html", "/js/app.js",
                           "/img/icon.png", "/Thumb/1", ""})
    EXPECT_FALSE(is_picture_address(path)) << path;
}

}  // namespace
}  // namespace vellumark::app
