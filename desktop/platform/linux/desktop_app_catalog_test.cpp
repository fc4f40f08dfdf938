// Icons found in fixture themes laid out as the icon theme specification describes them,
// and drawn by the real libvips.
#include "desktop/platform/linux/desktop_app_catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/testing/desktop_fixtures.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using vellumark::testing::TempDir;
using vellumark::testing::write_app_entry;
using vellumark::testing::write_file;
using vellumark::testing::write_icon_theme;
using vellumark::testing::write_png_icon;
using vellumark::testing::write_svg_icon;

// Two base folders; the user's theme "Mine" inherits from "Parent"; "hicolor" and the loose
// icons come last.
struct Themes {
  // Declared first, because the paths below are initialised from it in declaration order.
  TempDir dir;
  fs::path user = dir / "user-icons";
  fs::path system = dir / "system-icons";
  fs::path pixmaps = dir / "pixmaps";

  Themes() {
    write_icon_theme(user, "Mine", "Parent");
    write_icon_theme(system, "Parent");
    write_icon_theme(system, "hicolor");
    // A theme that is its own parent, to show that the walk through parents ends.
    write_icon_theme(system, "Loop", "Loop");
    write_png_icon(user / "Mine/64x64/apps/exact.png", 64);
    write_png_icon(system / "Parent/64x64/apps/exact.png", 64);  // hidden by Mine's
    write_png_icon(user / "Mine/16x16/apps/small.png", 16);      // nearest size in Mine...
    write_png_icon(system / "Parent/64x64/apps/small.png", 64);  // ...wins over a parent's
    write_svg_icon(system / "Parent/scalable/apps/drawn.svg");
    write_png_icon(system / "hicolor/64x64/apps/colour.png", 64);
    // The theme's index is written under the user folder only, yet its icons are also looked for
    // under the same theme name in the other bases.
    write_png_icon(system / "Mine/64x64/apps/second-base.png", 64);  // Mine in another base
    write_png_icon(pixmaps / "loose.png", 48);
    write_png_icon(system / "Parent/64x64/apps/both.png", 64);
    // Same name and same folder as the PNG above, so only the format can decide between the two.
    write_svg_icon(system / "Parent/64x64/apps/both.svg");
  }
  // The order matters: the user's folder comes before the system's, and the loose icons come last.
  std::vector<fs::path> bases() const { return {user, system, pixmaps}; }
};

TEST(IconThemes, FindsTheFileByThemeThenParentsThenHicolorThenLooseIcons) {
  Themes t;
  IconThemes themes("Mine", t.bases());
  struct Case {
    std::vector<std::string> names;
    std::optional<fs::path> file;
  };
  // Each case asks for 64 pixels. "small" shows that the theme outranks the size: Mine has only 16
  // pixels and Parent has exactly 64, yet Mine's file is expected. With "missing" and "colour"
  // together, the second name is tried once the first is found nowhere. A name holding path
  // separators and an empty name must find nothing.
  const Case cases[] = {
      {{"exact"}, t.user / "Mine/64x64/apps/exact.png"},
      {{"small"}, t.user / "Mine/16x16/apps/small.png"},
      {{"drawn"}, t.system / "Parent/scalable/apps/drawn.svg"},
      {{"colour"}, t.system / "hicolor/64x64/apps/colour.png"},
      {{"second-base"}, t.system / "Mine/64x64/apps/second-base.png"},
      {{"loose"}, t.pixmaps / "loose.png"},
      {{"both"}, t.system / "Parent/64x64/apps/both.png"},  // PNG before SVG
      {{"missing", "colour"}, t.system / "hicolor/64x64/apps/colour.png"},
      {{"missing"}, std::nullopt},
      {{"../Parent/64x64/apps/exact"}, std::nullopt},
      {{""}, std::nullopt},
  };
  // The failure message uses the first name, so each case needs at least one.
  for (const auto& c : cases) EXPECT_EQ(themes.find(c.names, 64), c.file) << c.names.front();

  // A theme that inherits from itself ends; an unknown one leaves hicolor and the rest.
  IconThemes loop("Loop", t.bases());
  EXPECT_EQ(loop.find(std::vector<std::string>{"colour"}, 64),
            t.system / "hicolor/64x64/apps/colour.png");
  IconThemes unknown("NoSuchTheme", t.bases());
  EXPECT_EQ(unknown.find(std::vector<std::string>{"loose"}, 64), t.pixmaps / "loose.png");
}

// Checks the PNG signature, then decodes the picture, so the size comes from real image data and a
// broken file does not pass.
std::pair<int, int> png_size(const std::string& png) {
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  vips::VImage image = vellumark::testing::decode(png);
  return {image.width(), image.height()};
}

TEST(DesktopAppCatalog, DrawsEntriesAndFilesIconsAtSixtyFourPixels) {
  Themes t;
  // The icon name that the content type of a .pdf file leads to, used by the lookup of the report
  // further down.
  write_png_icon(t.system / "hicolor/64x64/apps/application-pdf.png", 64);
  TempDir apps;
  write_app_entry(apps.path(), "png.desktop", "Png", "Icon=exact\n");
  // The extension has to be dropped before the themes are searched, as the lookup knows this icon
  // as "drawn".
  write_app_entry(apps.path(), "svg.desktop", "Svg", "Icon=drawn.svg\n");
  write_app_entry(apps.path(), "small.desktop", "Small", "Icon=small\n");
  // An absolute path, which skips the themes; the 48 pixel picture must still come out at 64.
  write_app_entry(apps.path(), "own.desktop", "Own", "Icon=" + (t.pixmaps / "loose.png").string());
  write_app_entry(apps.path(), "none.desktop", "None", "Icon=missing\n");
  write_app_entry(apps.path(), "blank.desktop", "Blank");
  // The comment line of 70,000 characters takes the entry past the limit of 65,536 bytes. Its icon
  // name is a good one, so only the size can make it fail.
  write_app_entry(apps.path(), "big.desktop", "Big", "Icon=exact\n# " + std::string(70'000, 'x'));
  write_app_entry(apps.path(), "fifo-icon.desktop", "Fifo", "Icon=" + (apps / "pipe.png").string());
  // Asserted because a pipe that was not created would also give no icon, and the cases below
  // would pass without testing anything. An ordinary blocking open of a pipe with no writer would
  // hang the test.
  ASSERT_EQ(::mkfifo((apps / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((apps / "pipe.desktop").c_str(), 0600), 0);
  // Named as a PNG but holding text: the content has to decide.
  write_file(apps / "not-a-picture.png", "just text");
  write_app_entry(apps.path(), "text.desktop", "Text",
                  "Icon=" + (apps / "not-a-picture.png").string());

  DesktopAppCatalog catalog({apps.path()}, t.bases(), [] { return std::string("Mine"); });
  for (const char* entry : {"png.desktop", "svg.desktop", "small.desktop", "own.desktop"}) {
    auto png = catalog.icon_png((apps / entry).string());
    ASSERT_TRUE(png) << entry;
    EXPECT_EQ(png_size(*png), std::make_pair(64, 64)) << entry;
  }
  // Any other file is known by the content type its name suggests; it is never read.
  auto pdf = catalog.icon_png((apps / "no-such-report.pdf").string());
  // Stops here on failure, since the next line dereferences the result.
  ASSERT_TRUE(pdf);
  EXPECT_EQ(png_size(*pdf), std::make_pair(64, 64));
  // These fail at different steps: "none" finds no theme file, "blank" is given no Icon line,
  // "big" and "pipe" are refused as entries, "fifo-icon" and "text" lead to a file that gives no
  // picture, and "missing" was never written.
  for (const char* entry : {"none.desktop", "blank.desktop", "big.desktop", "fifo-icon.desktop",
                            "pipe.desktop", "text.desktop", "missing.desktop"})
    EXPECT_EQ(catalog.icon_png((apps / entry).string()), std::nullopt) << entry;
}

TEST(DesktopAppCatalog, AsksForTheThemeOnceWhenTheFirstIconIsWanted) {
  Themes t;
  TempDir apps;
  write_app_entry(apps.path(), "png.desktop", "Png", "Icon=exact\n");
  // Declared before the catalog, whose callback holds a reference to it.
  int asked = 0;
  DesktopAppCatalog catalog({apps.path()}, t.bases(), [&] {
    ++asked;
    return std::string("Mine");
  });
  // Neither building the catalog nor listing its entries may ask for the theme. The first icon
  // given by name does, and the second reuses the answer, so the count ends at 1. An entry with an
  // absolute icon path would not do for this test, as it never reaches the themes.
  EXPECT_EQ(asked, 0);
  (void)catalog.entries();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(catalog.icon_png((apps / "png.desktop").string()));
  EXPECT_TRUE(catalog.icon_png((apps / "png.desktop").string()));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace vellumark::app
