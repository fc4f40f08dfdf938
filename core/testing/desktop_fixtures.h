#pragma once
// Desktop files made on the spot for tests and benchmarks: application entries and icon
// themes laid out as the freedesktop specifications describe them (and as Debian installs
// them), so that no fixture is committed.

#include <filesystem>
#include <string>

namespace vellumark::testing {

// "<folder>/<file>" holding "[Desktop Entry]", a line feed and `body` (lines of its own).
std::filesystem::path write_desktop_entry(const std::filesystem::path& folder,
                                          const std::string& file, const std::string& body);

// An application entry: Type=Application, Name=`name`, Exec=true (a program every system
// has), then `extra` lines.
std::filesystem::path write_app_entry(const std::filesystem::path& folder, const std::string& file,
                                      const std::string& name, const std::string& extra = "");

// A settings panel laid out like those of Debian's gnome-control-center: NoDisplay, with
// Categories holding X-GNOME-Settings-Panel, and Keywords.
std::filesystem::path write_settings_panel(const std::filesystem::path& folder,
                                           const std::string& file, const std::string& name,
                                           const std::string& keywords);

// The theme folder "<base>/<theme>" with an index.theme that lists "16x16/apps" (Fixed),
// "64x64/apps" (Fixed) and "scalable/apps" (Scalable, 8 to 512) and, when `inherits` is not
// empty, the themes it inherits from.
void write_icon_theme(const std::filesystem::path& base, const std::string& theme,
                      const std::string& inherits = "");

// A size × size PNG of one colour at `file`.
void write_png_icon(const std::filesystem::path& file, int size);
// A square SVG (a circle on a 48 × 48 canvas) at `file`.
void write_svg_icon(const std::filesystem::path& file);

}  // namespace vellumark::testing
