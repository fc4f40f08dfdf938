/*
 * Moves files to the Trash through GIO, and finds and restores them by reading the Trash folders
 * directly. A search goes through the user's Trash and those of the volume that held the file,
 * matching each item first by size and time and then by the original path in its record. The item
 * found carries both the file and its record, which restore needs to put one back and remove the
 * other.
 */
#include "desktop/platform/linux/freedesktop_trash.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/tidy/file_ops.h"

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

struct TrashFolder {
  fs::path dir;
  std::optional<fs::path> topdir;  // for a per-volume Trash, where relative paths start
};

// Frees a GLib allocation when it goes out of scope.
template <typename T, void (*Free)(T*)>
struct GFreeing {
  T* ptr = nullptr;
  ~GFreeing() {
    if (ptr) Free(ptr);
  }
};
// g_free takes a void*, while GFreeing needs a function whose parameter is exactly T*; this
// wrapper gives it that type.
void free_chars(char* p) {
  g_free(p);
}
void free_error(GError* e) {
  g_error_free(e);
}
void free_key_file(GKeyFile* k) {
  g_key_file_free(k);
}
void free_file(GFile* f) {
  g_object_unref(f);
}

// The top folder of the volume that holds `path`: the last ancestor on the same device.
std::optional<fs::path> volume_top(const fs::path& path) {
  fs::path at = path.parent_path();
  struct stat st {};
  // The file is in the Trash and its folder may be gone too, so the climb starts at the nearest
  // ancestor that still exists.
  while (!at.empty() && ::stat(at.c_str(), &st) != 0) {
    if (at == at.root_path()) return std::nullopt;
    at = at.parent_path();
  }
  if (at.empty()) return std::nullopt;
  const dev_t device = st.st_dev;
  for (;;) {
    if (at == at.root_path()) return at;
    fs::path up = at.parent_path();
    struct stat up_st {};
    // With /home a volume of its own, /home/u/a.txt climbs from /home/u to /home and stops there,
    // as / is on another device.
    if (::stat(up.c_str(), &up_st) != 0 || up_st.st_dev != device) return at;
    at = up;
  }
}

std::vector<TrashFolder> trash_folders(const fs::path& original) {
  // No topdir here: the user's own Trash is expected to hold absolute paths.
  std::vector<TrashFolder> folders{{fs::path(g_get_user_data_dir()) / "Trash", std::nullopt}};
  auto top = volume_top(original);
  if (!top) return folders;
  const std::string uid = std::to_string(::getuid());
  // The shared .Trash counts only when it is a real folder with the sticky bit.
  struct stat st {};
  if (::lstat((*top / ".Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
    folders.push_back({*top / ".Trash" / uid, *top});
  // Added without a look at the disk; find() skips a folder it cannot open.
  folders.push_back({*top / (".Trash-" + uid), *top});
  return folders;
}

struct InfoRecord {
  fs::path original;
  std::string deleted;  // "YYYY-MM-DDThh:mm:ss", which sorts as text
};

std::optional<InfoRecord> read_info(const fs::path& info, const TrashFolder& folder) {
  GFreeing<GKeyFile, free_key_file> key_file{g_key_file_new()};
  if (!g_key_file_load_from_file(key_file.ptr, info.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GFreeing<char, free_chars> raw{
      g_key_file_get_string(key_file.ptr, "Trash Info", "Path", nullptr)};
  if (!raw.ptr) return std::nullopt;
  // Paths are stored percent-encoded: "my%20file.txt" becomes "my file.txt". A malformed escape
  // gives null and the record is passed over.
  GFreeing<char, free_chars> unescaped{g_uri_unescape_string(raw.ptr, nullptr)};
  if (!unescaped.ptr) return std::nullopt;
  fs::path original = unescaped.ptr;
  if (original.is_relative()) {
    if (!folder.topdir) return std::nullopt;
    // With a topdir of /mnt/usb, "docs/a.txt" becomes /mnt/usb/docs/a.txt.
    original = *folder.topdir / original;
  }
  InfoRecord record{original.lexically_normal(), {}};
  GFreeing<char, free_chars> deleted{
      g_key_file_get_string(key_file.ptr, "Trash Info", "DeletionDate", nullptr)};
  // A record without a date keeps an empty string, which sorts before every date.
  if (deleted.ptr) record.deleted = deleted.ptr;
  return record;
}

}  // namespace

Result<void> FreedesktopTrash::move_to_trash(const fs::path& file) {
  GFreeing<GFile, free_file> g_file{g_file_new_for_path(file.c_str())};
  GFreeing<GError, free_error> error;
  if (!g_file_trash(g_file.ptr, nullptr, &error.ptr))
    return fail("could not move " + file_name_text(file) +
                " to the Trash: " + (error.ptr ? error.ptr->message : "unknown error"));
  return {};
}

Result<std::optional<TrashItem>> FreedesktopTrash::find(const TrashedFile& file) {
  // Both sides are normalized as text, so "/a/b/../c" equals "/a/c"; links are not resolved.
  const fs::path wanted = file.original.lexically_normal();
  std::optional<TrashItem> best;
  std::string best_deleted;
  for (const auto& folder : trash_folders(wanted)) {
    std::error_code ec;
    fs::directory_iterator it(folder.dir / "info", ec);
    // A Trash that does not exist yet is normal, so it is skipped and not reported as an error.
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string info_name = it->path().filename().native();
      // A name that is nothing but the suffix is skipped too, as it would leave no item name.
      if (info_name.size() <= kInfoSuffix.size() || !info_name.ends_with(kInfoSuffix)) continue;
      // The size and time of the item first: one look at the file is cheaper than reading
      // its record, and a large Trash holds few items that match both.
      const fs::path trashed =
          folder.dir / "files" / info_name.substr(0, info_name.size() - kInfoSuffix.size());
      if (!matches_recorded(trashed, file)) continue;
      auto record = read_info(it->path(), folder);
      if (!record || record->original != wanted) continue;
      // Only a later date replaces the best one, so on a tie the first found stays.
      if (!best || record->deleted > best_deleted) {
        best = TrashItem{trashed, it->path()};
        best_deleted = record->deleted;
      }
    }
  }
  return best;
}

Result<void> FreedesktopTrash::restore(const TrashItem& item, const fs::path& to) {
  // The file goes first: if the move fails, the record is still there and the item can be found
  // again.
  if (auto moved = move_file(item.file, to, vellumark::file_size(item.file)); !moved) return moved;
  // The file is already back at this point, so a record left behind is only logged and the restore
  // still succeeds.
  if (!item.info.empty() && ::unlink(item.info.c_str()) != 0)
    logger("vellumark_app::platform")->warn("a Trash record could not be removed");
  return {};
}

}  // namespace vellumark::app
