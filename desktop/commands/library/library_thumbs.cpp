/*
 * Answers a request for a small picture with a JPEG data URL. An event's stored thumbnail is tried
 * first; failing that, the file at the path is checked and looked up in the cache by path and
 * modification time. Only a miss runs the thumbnailer, whose output is then read back from the
 * cache. Bytes, nothing to show and an error text stay three separate outcomes up to the reply.
 */
#include "desktop/commands/library/library_thumbs.h"

#include <array>

#include "core/base/digest.h"
#include "core/base/path_text.h"
#include "core/base/unicode.h"
#include "core/library/paths.h"
#include "core/store/store.h"
#include "desktop/commands/dispatcher/args.h"
#include "desktop/commands/library/file_checks.h"
#include "desktop/platform/default_folders.h"
#include "desktop/thumbnails/thumbnail.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxPictureBytes = 62'914'560;  // 60 MiB
// Lower case and without the dot, because the comparison is exact: "Photo.PNG" matches only since
// path_file_ext yields "png".
constexpr std::array<std::string_view, 7> kPictureExtensions = {"png", "jpg", "jpeg", "gif",
                                                                "bmp", "tif", "tiff"};

bool is_picture_extension(std::string_view path) {
  const std::string ext = path_file_ext(path);
  for (auto known : kPictureExtensions)
    if (ext == known) return true;
  return false;
}

}  // namespace

std::string library_thumb_name(std::string_view path_text, std::int64_t mtime) {
  // With the time in the key, a file whose time changes gets a new name and its old thumbnail is
  // no longer looked up. 12 bytes give 24 hex digits, 28 characters with the suffix.
  const auto digest = sha256(std::string(path_text) + "|" + std::to_string(mtime));
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 12)) + ".jpg";
}

std::optional<std::string> jpeg_data_url(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return data_url("image/jpeg", *bytes);
}

Result<std::optional<std::string>> picture_file_thumbnail(AppState& state, const AppHandle& app,
                                                          std::string_view path) {
  auto checked = page_path(path);
  if (!checked) return fail(checked.error());
  const fs::path& file = *checked;
  auto st = stat_path(file);
  if (!st) return fail(st.error());
  // The metadata is read before these tests, so a missing file is an error whatever its extension,
  // while an unsuitable one that exists gives an empty success. Exactly 62,914,560 bytes still
  // pass.
  if (!is_picture_extension(path) || static_cast<std::uint64_t>(st->st_size) > kMaxPictureBytes ||
      app.platform->folders->is_cloud_only(file))
    return std::optional<std::string>();

  // Times before 1970 count as 0: -5 and 0 give the same cache name.
  const std::int64_t mtime = st->st_mtim.tv_sec < 0 ? 0 : st->st_mtim.tv_sec;
  const fs::path cached = artifacts_dir(state.data_dir) / "lib-thumbs" / library_thumb_name(path, mtime);
  if (auto bytes = read_whole_file(cached)) return bytes;
  // Once the application quits (an uninstall may be removing the data folder), nothing more
  // is written there. Folders are made only below a data folder that is still there: a
  // thumbnail must never bring a removed one back, which nothing would then remove.
  if (state.quitting->load()) return std::optional<std::string>();
  if (auto made = make_thumbnail(file, cached, state.data_dir); !made) return fail(made.error());
  // A failed read here gives none, not an error.
  return read_whole_file(cached);
}

Result<std::optional<std::string>> library_thumbnail(AppState& state, const AppHandle& app,
                                                     std::optional<std::int64_t> event_id,
                                                     std::optional<std::string> path) {
  // Both places follow from the data folder alone: the engine is not needed for them.
  if (event_id) {
    const fs::path stored = thumb_path(state.data_dir, *event_id);
    // Once a stored thumbnail is found the path is not consulted, even if reading it gives no
    // bytes.
    if (can_stat(stored)) return jpeg_data_url(read_whole_file(stored));
  }
  if (!path) return std::optional<std::string>();
  auto bytes = picture_file_thumbnail(state, app, *path);
  if (!bytes) return fail(bytes.error());
  return jpeg_data_url(*bytes);
}

void add_library_thumb_command(CommandTable& table) {
  // The argument names follow the order of the handler's parameters after state and app.
  Command c = command("lib_thumb", Mode::background, &library_thumbnail, {"eventId", "path"});
  c.on_blocking_pool = true;
  table.add(std::move(c));
}

}  // namespace vellumark::app
