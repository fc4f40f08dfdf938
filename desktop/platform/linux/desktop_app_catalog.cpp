/*
 * Lists the desktop's entry files as catalog entries and turns a target path into a 64 × 64 PNG.
 * For an icon, the target first becomes a reference: the Icon= value of an entry file, or the
 * names of a content type for any other path. Unless that reference is already a file, the icon
 * themes are searched for one, and its bounded bytes go through libvips. A step that fails ends
 * the path with no icon rather than an error. The theme index is the one state built late, at the
 * first lookup by name.
 */
#include "desktop/platform/linux/desktop_app_catalog.h"

#include <gio/gio.h>
#include <glib.h>

#include <vips/vips8>

#include "core/base/path_text.h"
#include "core/base/regular_file.h"
#include "core/tools/image_library.h"
#include "desktop/platform/linux/installed_apps.h"

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

// An entry file is a few kilobytes: a larger one, or one that is no regular file, is read
// no further.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;
// A theme's icons are small; the drawing is bounded by what is read.
constexpr std::size_t kMaxIconBytes = 4 * 1024 * 1024;
// Both the size asked of the themes and the side of the picture drawn, so a theme file of the
// right size needs no scaling.
constexpr int kIconSize = 64;

CatalogEntry to_catalog(AppEntry e) {
  return CatalogEntry{
      e.kind == AppEntry::Kind::setting ? CatalogEntry::Kind::setting : CatalogEntry::Kind::app,
      std::move(e.name), std::move(e.keywords), path_text(e.path)};
}

// At most one ending goes: "drawn.svg" becomes "drawn", while a dotted name such as
// "org.example.Tool" stays whole. A name that is only ".png" is kept, since cutting it would leave
// nothing.
std::string without_icon_extension(std::string name) {
  for (std::string_view ext : {".png", ".svg", ".xpm"})
    if (name.size() > ext.size() && name.ends_with(ext))
      return name.substr(0, name.size() - ext.size());
  return name;
}

// What the entry's Icon= names: a file of its own, or names to look up in the themes.
struct IconRef {
  // When set, this wins and the themes are not asked.
  std::optional<fs::path> file;
  std::vector<std::string> names;
};

std::optional<IconRef> entry_icon(const fs::path& entry) {
  auto bytes = read_regular_file(entry, kMaxEntryBytes);
  if (!bytes) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  std::optional<IconRef> ref;
  if (g_key_file_load_from_data(file, bytes->data(), bytes->size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* icon = g_key_file_get_string(file, "Desktop Entry", "Icon", nullptr)) {
      std::string name = icon;
      g_free(icon);
      if (!name.empty()) {
        ref.emplace();
        // An absolute path keeps its extension, as it is opened as it stands; a theme name loses
        // it, because the lookup is by bare name.
        if (name.front() == '/')
          ref->file = fs::path(name);
        else
          ref->names.push_back(without_icon_extension(std::move(name)));
      }
    }
  }
  g_key_file_free(file);
  return ref;
}

// The icon names of the content type that the file's name suggests; its bytes are never
// read.
IconRef content_type_icon(std::string_view target) {
  IconRef ref;
  const std::string name(target);
  // With no data passed, GLib judges by the name alone, so the file need not exist.
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  if (!type) return ref;
  if (GIcon* icon = g_content_type_get_icon(type)) {
    // The name array belongs to the icon, so each name is copied before the icon is released.
    if (G_IS_THEMED_ICON(icon))
      for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n)
        ref.names.emplace_back(*n);
    g_object_unref(icon);
  }
  g_free(type);
  return ref;
}

}  // namespace

std::optional<std::string> icon_png_64(const std::string& bytes) {
  // The loader is picked from the content, whatever the file is called. A failed search leaves
  // text in libvips's error buffer, which is cleared so that it does not pile up.
  const std::string_view loader = [&]() -> std::string_view {
    if (!init_image_library() || bytes.empty()) return {};
    const char* found = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!found) vips_error_clear();
    return found ? std::string_view(found) : std::string_view();
  }();
  // Icons are PNG or SVG files; nothing else is decoded.
  if (loader != "VipsForeignLoadPngBuffer" && loader != "VipsForeignLoadSvgBuffer")
    return std::nullopt;
  // The blob lends the bytes; the picture is drawn (and the blob let go) before they end.
  VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
  std::optional<std::string> png;
  try {
    // Forcing the size ignores the proportions: a 48 × 48 icon grows to 64 × 64, and a 128 × 32
    // one is stretched to the same square.
    vips::VImage icon = vips::VImage::thumbnail_buffer(
        blob, kIconSize,
        vips::VImage::option()->set("height", kIconSize)->set("size", VIPS_SIZE_FORCE));
    void* out = nullptr;
    size_t length = 0;
    // libvips computes lazily, so a damaged picture may fail only here; that is why the writing
    // shares the try block with the loading.
    icon.write_to_buffer(".png", &out, &length);
    png.emplace(static_cast<const char*>(out), length);
    g_free(out);
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  vips_area_unref(VIPS_AREA(blob));
  return png;
}

DesktopAppCatalog::DesktopAppCatalog(std::vector<fs::path> entry_folders,
                                     std::vector<fs::path> icon_folders,
                                     std::function<std::string()> theme_name)
    : entry_folders_(std::move(entry_folders)),
      icon_folders_(std::move(icon_folders)),
      theme_name_(std::move(theme_name)) {}

std::vector<CatalogEntry> DesktopAppCatalog::entries() {
  std::vector<CatalogEntry> out;
  for (auto& e : quick_app_entries(entry_folders_)) out.push_back(to_catalog(std::move(e)));
  return out;
}

std::optional<CatalogEntry> DesktopAppCatalog::folder_opener() {
  auto e = folder_opener_entry();
  if (!e) return std::nullopt;
  return to_catalog(std::move(*e));
}

IconThemes& DesktopAppCatalog::themes() {
  // Icons may be asked for from several threads: one builds the index while the others wait. If
  // the build throws, the flag stays unset and the next call tries again.
  std::call_once(themes_once_, [this] {
    themes_.emplace(theme_name_ ? theme_name_() : std::string(), icon_folders_);
  });
  return *themes_;
}

std::optional<std::string> DesktopAppCatalog::icon_png(std::string_view target) {
  const fs::path path = path_from_text(target);
  std::optional<IconRef> ref;
  // A file named just ".desktop" has no extension for std::filesystem and takes the content type
  // branch.
  if (path.extension() == ".desktop")
    ref = entry_icon(path);
  else
    ref = content_type_icon(target);
  if (!ref) return std::nullopt;
  std::optional<fs::path> file = ref->file;
  if (!file) file = themes().find(ref->names, kIconSize);
  if (!file) return std::nullopt;
  auto bytes = read_regular_file(*file, kMaxIconBytes);
  if (!bytes) return std::nullopt;
  return icon_png_64(*bytes);
}

std::unique_ptr<DesktopAppCatalog> user_app_catalog(std::function<std::string()> theme_name) {
  const std::vector<fs::path> data_dirs = system_data_folders();
  return std::make_unique<DesktopAppCatalog>(
      user_application_entry_folders(),
      icon_base_folders(fs::path(g_get_home_dir()), fs::path(g_get_user_data_dir()), data_dirs),
      std::move(theme_name));
}

}  // namespace vellumark::app
