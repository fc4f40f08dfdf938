// The bar's icons as the page asks for them: quick_icon through the real dispatcher over the
// real catalog of the desktop's entries, on a fixture icon theme (a PNG and an SVG icon, and
// entries naming them), drawn by the real libvips.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base/base64.h"
#include "core/testing/desktop_fixtures.h"
#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/platform/linux/desktop_app_catalog.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::CommandHarness;
using vellumark::testing::TempDir;
using vellumark::testing::write_app_entry;
using vellumark::testing::write_file;
using vellumark::testing::write_icon_theme;
using vellumark::testing::write_png_icon;
using vellumark::testing::write_svg_icon;

constexpr std::string_view kPngAddress = "data:image/png;base64,";

struct IconHarness : CommandHarness {
  TempDir dir;
  fs::path icons = dir / "icons";
  fs::path apps = dir / "applications";
  DesktopAppCatalog catalog{{apps}, {icons}, [] { return std::string("Fixture"); }};

  IconHarness() {
    write_icon_theme(icons, "Fixture");
    write_png_icon(icons / "Fixture/64x64/apps/vm-painted.png", 48);
    write_svg_icon(icons / "Fixture/scalable/apps/vm-drawn.svg");
    write_png_icon(icons / "Fixture/64x64/apps/application-pdf.png", 64);
    write_app_entry(apps, "painted.desktop", "Painted", "Icon=vm-painted\n");
    write_app_entry(apps, "drawn.desktop", "Drawn", "Icon=vm-drawn\n");
    write_app_entry(apps, "lost.desktop", "Lost", "Icon=vm-not-in-any-theme\n");
    platform.apps = &catalog;
  }

  Answer icon(const fs::path& target) {
    return call("quick_icon", R"({"target": )" + dump_compact(Json(target.string())) + "}");
  }
};

// The size of the picture a reply's data address holds; (0, 0) when it holds none.
std::pair<int, int> picture_size(const Answer& a) {
  if (!a.value.is_string()) return {0, 0};
  const std::string address = a.value.get<std::string>();
  if (!address.starts_with(kPngAddress)) return {0, 0};
  auto png = base64_decode(std::string_view(address).substr(kPngAddress.size()));
  if (!png || !png->starts_with("\x89PNG\r\n\x1a\n")) return {0, 0};
  vips::VImage image = vellumark::testing::decode(*png);
  return {image.width(), image.height()};
}

TEST(QuickIconOnTheDesktop, EntriesAndFilesGetTheirThemeIconAtSixtyFourPixels) {
  IconHarness h;
  // A file that is no entry is known by the content type its name suggests: it need not exist.
  for (const fs::path& target :
       {h.apps / "painted.desktop", h.apps / "drawn.desktop", h.dir / "tax return.pdf"}) {
    const Answer a = h.icon(target);
    ASSERT_TRUE(a.ok) << target << " " << a.json;
    EXPECT_EQ(picture_size(a), std::make_pair(64, 64)) << target << " " << a.json;
  }
}

TEST(QuickIconOnTheDesktop, AnIconAndNoIconAreEachMadeOnce) {
  IconHarness h;
  const Answer first = h.icon(h.apps / "painted.desktop");
  ASSERT_EQ(picture_size(first), std::make_pair(64, 64)) << first.json;
  // Asked again, the bar gets what it got, even with the theme's file gone meanwhile.
  fs::remove(h.icons / "Fixture/64x64/apps/vm-painted.png");
  EXPECT_EQ(h.icon(h.apps / "painted.desktop").json, first.json);

  // No theme has the named icon: null, and null again once one has it.
  EXPECT_TRUE(h.icon(h.apps / "lost.desktop").value.is_null());
  write_png_icon(h.icons / "Fixture/64x64/apps/vm-not-in-any-theme.png", 64);
  const Answer again = h.icon(h.apps / "lost.desktop");
  ASSERT_TRUE(again.answered);
  EXPECT_TRUE(again.value.is_null()) << again.json;
}

// What the page names is only read when it is a regular entry file: a pipe or a device
// answers null at once instead of holding a blocking worker, and anything else is known by
// its name alone.
TEST(QuickIconOnTheDesktop, PipesAndDevicesNeverBlockAndOtherFilesAreKnownByName) {
  IconHarness h;
  ASSERT_EQ(::mkfifo((h.apps / "pipe.desktop").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((h.dir / "pipe.pdf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", h.apps / "zero.desktop");
  write_file(h.dir / "report.pdf.desktop.txt", "[Desktop Entry]\nIcon=vm-painted\n");
  struct Case {
    fs::path target;
    bool icon;
  };
  const Case cases[] = {
      {h.apps / "pipe.desktop", false},
      {h.apps / "zero.desktop", false},
      {"/dev/zero", false},
      {h.dir / "pipe.pdf", true},                 // by its name, never opened
      {h.dir / "report.pdf.desktop.txt", false},  // a text file, not an entry to read
  };
  for (const Case& c : cases) {
    const Answer a = h.icon(c.target);
    ASSERT_TRUE(a.answered) << c.target;
    ASSERT_TRUE(a.ok) << c.target << " " << a.json;
    if (c.icon)
      EXPECT_EQ(picture_size(a), std::make_pair(64, 64)) << c.target << " " << a.json;
    else
      EXPECT_TRUE(a.value.is_null()) << c.target << " " << a.json;
  }
}

}  // namespace
}  // namespace vellumark::app
