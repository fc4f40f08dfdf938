/*
 * Composes desktop entries, icon theme indexes and icons as strings or encoded pictures and hands
 * them to write_file. The two entry writers build only their key lines and go through
 * write_desktop_entry, which puts the group header in front.
 */
#include "core/testing/desktop_fixtures.h"

#include "core/testing/pictures.h"
#include "core/testing/temp_dir.h"

namespace vellumark::testing {

namespace fs = std::filesystem;

fs::path write_desktop_entry(const fs::path& folder, const std::string& file,
                             const std::string& body) {
  const fs::path path = folder / file;
  write_file(path, "[Desktop Entry]\n" + body);
  return path;
}

fs::path write_app_entry(const fs::path& folder, const std::string& file, const std::string& name,
                         const std::string& extra) {
  // `extra` is appended as it stands, so each of its lines brings its own line feed.
  return write_desktop_entry(folder, file,
                             "Type=Application\nName=" + name + "\nExec=true\n" + extra);
}

fs::path write_settings_panel(const fs::path& folder, const std::string& file,
                              const std::string& name, const std::string& keywords) {
  // `keywords` is not split or escaped: a list comes with its semicolons, as in "wifi;network;".
  return write_desktop_entry(
      folder, file,
      "Name=" + name +
          "\nComment=Change your settings\nExec=gnome-control-center panel\nIcon=" + "panel-icon" +
          "\nTerminal=false\nType=Application\nNoDisplay=true\nStartupNotify=true\n"
          "Categories=GTK;GNOME;Settings;X-GNOME-Settings-Panel;X-GNOME-ConnectivitySettings;\n"
          "OnlyShowIn=GNOME;Unity;\nKeywords=" +
          keywords + "\n");
}

// Writes the index alone; icons go separately into the folders it lists, such as
// "<base>/<theme>/16x16/apps".
void write_icon_theme(const fs::path& base, const std::string& theme, const std::string& inherits) {
  std::string index = "[Icon Theme]\nName=" + theme + "\nComment=A test theme\n";
  if (!inherits.empty()) index += "Inherits=" + inherits + "\n";
  index +=
      "Directories=16x16/apps,64x64/apps,scalable/apps\n\n"
      "[16x16/apps]\nSize=16\nContext=Applications\nType=Fixed\n\n"
      "[64x64/apps]\nSize=64\nContext=Applications\nType=Fixed\n\n"
      "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nContext=Applications\nType=Scalable\n";
  write_file(base / theme / "index.theme", index);
}

void write_png_icon(const fs::path& file, int size) {
  // The format is fixed here, whatever extension `file` has.
  write_file(file, encode(quadrant_picture(size, size), ".png"));
}

void write_svg_icon(const fs::path& file) {
  // The circle of radius 20 around (24, 24) leaves a margin of 4 units on each side.
  write_file(file,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" "
             "viewBox=\"0 0 48 48\"><circle cx=\"24\" cy=\"24\" r=\"20\" fill=\"#3070e0\"/>"
             "</svg>\n");
}

}  // namespace vellumark::testing
