/*
 * Gathers what a stored thread points to and lays it out as a folder on disk. The command reads
 * the thread into a title, a list of files and a list of addresses, then settles every refusal
 * about size or emptiness before it creates anything. After that it makes the parent and the new
 * folder, copies the files one by one and writes the links last. New names come from a finder and
 * are claimed with mkdir or O_EXCL, so a name taken in between leads to another try and not to an
 * overwrite.
 */
#include "desktop/commands/library/project_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "core/library/human_size.h"
#include "core/store/event_listings.h"
#include "core/store/thread_reads.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/names.h"
#include "desktop/platform/default_folders.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// The limit itself still passes: files adding up to exactly 209,715,200 bytes are copied without
// asking, and one byte more needs the confirmation.
constexpr std::uint64_t kUnconfirmedBytes = 209'715'200;  // 200 MiB
// A name taken between finding it free and creating it is looked for again, a few times.
constexpr int kCreateAttempts = 5;

struct Link {
  std::string url;
  std::string title;
};

struct Project {
  std::string title;
  std::vector<fs::path> files;
  std::vector<Link> links;
};

// Owns one descriptor and closes it at the end of the scope; a negative value means there is none.
// Code that must see the result of close takes the number out with std::exchange first, so it is
// not closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The thread's files (each path once, present and not only in the cloud) and pages (each
// address once), in the order of its events.
Result<std::optional<Project>> read_project(AppState& state, UserFolders& folders,
                                            std::int64_t thread_id) {
  std::vector<Event> events;
  Project project;
  {
    // The lock ends with this block, so the stat calls below, which may wait on a slow disk, do
    // not hold the engine.
    auto engine = state.engine->lock();
    auto thread = vellumark::thread(engine->store(), thread_id);
    if (!thread) return fail(thread.error());
    // An empty optional in a successful result means that the thread does not exist, which the
    // caller tells apart from a store error.
    if (!*thread) return std::optional<Project>();
    project.title = (*thread)->title;
    auto read = events_by_ids(engine->store(), (*thread)->event_ids);
    if (!read) return fail(read.error());
    events = std::move(*read);
  }
  std::set<std::string> paths;
  std::set<std::string> urls;
  for (const Event& e : events) {
    // A screenshot's reference counts only for an event without a file path.
    const std::optional<std::string>& path = e.file_path ? e.file_path : e.screenshot_reference;
    if (path && !paths.contains(*path)) {
      const fs::path file = path_from_text(*path);
      // stat follows symbolic links and also succeeds for folders and pipes; copy_into turns those
      // away later.
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0 && !folders.is_cloud_only(file)) {
        paths.insert(*path);
        project.files.push_back(file);
      }
    }
    if (e.url && e.url->size() >= 4 && e.url->starts_with("http") && !urls.contains(*e.url)) {
      urls.insert(*e.url);
      project.links.push_back({*e.url, e.window_title.value_or("")});
    }
  }
  return std::optional<Project>(std::move(project));
}

std::optional<fs::path> documents_folder(UserFolders& folders) {
  if (auto documents = folders.default_folders().documents) return documents;
  // This folder may not exist yet; the command creates it together with the parent folder.
  if (auto home = folders.home_folder()) return *home / "Documents";
  return std::nullopt;
}

// Creates a new file in `folder` under the first free form of `name`, never opening one
// that is there; -1 when none could be made.
int create_new_file(const fs::path& folder, const std::string& name, mode_t mode, fs::path& made,
                    const FreeNameFinder& find_free_name) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto free_name = find_free_name(folder, name);
    if (!free_name) return -1;
    made = folder / *free_name;
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // Only EEXIST means that the name was taken meanwhile. Any other error would come back at each
    // try, so it ends the search with -1.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const char* data, std::size_t size) {
  // write may take fewer bytes than it was given, so the loop goes on from where it stopped. A
  // result of 0 counts as failure, or the loop might never end.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the bytes of [from, to) of `in` to the same place in `out`.
bool copy_range(int in, int out, off_t from, off_t to, char* buffer, std::size_t size) {
  while (from < to) {
    // With 300,000 bytes to copy and a buffer of 262,144, the first round asks for 262,144 and the
    // second for 37,856.
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - from, size));
    const ssize_t n = ::pread(in, buffer, want, from);
    if (n < 0 && errno == EINTR) continue;
    // Reading 0 bytes before `to` means that the file became shorter during the copy, which then
    // fails.
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::pwrite(out, buffer + done, static_cast<std::size_t>(n - done), from + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    from += n;
  }
  return true;
}

// Copies the file's data, leaving its holes as holes (a sparse disk image stays sparse),
// then gives the copy the file's size.
bool copy_contents(int in, int out, off_t size) {
  constexpr std::size_t kBuffer = 262'144;
  auto buffer = std::make_unique<char[]>(kBuffer);
  off_t pos = 0;
  // For a file of 1,000,000 bytes with data in [0, 4096) and [524288, 528384), two rounds copy
  // those ranges, the third lseek gives ENXIO and ends the loop, and ftruncate adds the last hole.
  while (pos < size) {
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    // A file system that cannot tell its holes: every byte is data.
    const bool knows_holes = data >= 0;
    if (!knows_holes) data = pos;
    off_t end = knows_holes ? ::lseek(in, data, SEEK_HOLE) : size;
    if (end < 0) end = size;
    // The file may have grown since its size was taken, so the range is cut at `size`.
    if (!copy_range(in, out, data, std::min(end, size), buffer.get(), kBuffer)) return false;
    pos = end;
  }
  return ::ftruncate(out, size) == 0;
}

bool write_links(const fs::path& folder, const std::vector<Link>& links) {
  std::string text;
  for (const auto& link : links) {
    if (!link.title.empty()) text += link.title + "\r\n";
    text += link.url + "\r\n";
    if (!link.title.empty()) text += "\r\n";
  }
  const fs::path file = folder / "Links.txt";
  // O_EXCL makes this fail when a copied project file already has the name "Links.txt"; that file
  // stays and no links are counted.
  Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (out.fd < 0) return false;
  bool ok = write_all(out.fd, text.data(), text.size());
  // close can report a write error that came late, so its result decides too whether the file is
  // kept.
  if (::close(std::exchange(out.fd, -1)) != 0) ok = false;
  if (!ok) ::unlink(file.c_str());
  return ok;
}

}  // namespace

std::optional<fs::path> make_new_folder(const fs::path& parent, const std::string& name,
                                        const FreeNameFinder& find_free_name) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto free_name = find_free_name(parent, name);
    if (!free_name) return std::nullopt;
    const fs::path folder = parent / *free_name;
    if (::mkdir(folder.c_str(), 0755) == 0) return folder;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool copy_into(const fs::path& file, const fs::path& folder, const FreeNameFinder& free_name) {
  // Without O_NONBLOCK a pipe at the path would hold the open until a writer came.
  Fd in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0) return false;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is copied, even if
  // the path is replaced meanwhile.
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string name = file.filename().native();
  if (!is_single_component(name)) name = "file";
  fs::path copy;
  // The mask keeps the read, write and execute bits and drops set-user-ID, set-group-ID and
  // sticky.
  Fd out{create_new_file(folder, name, st.st_mode & 0777, copy, free_name)};
  if (out.fd < 0) return false;
  bool ok = copy_contents(in.fd, out.fd, st.st_size);
  if (::close(std::exchange(out.fd, -1)) != 0) ok = false;
  if (!ok) ::unlink(copy.c_str());
  return ok;
}

Result<OrderedJson> lib_make_folder(AppState& state, const AppHandle& app, std::int64_t thread_id,
                                    std::optional<bool> confirmed) {
  UserFolders& folders = *app.platform->folders;
  auto project = read_project(state, folders, thread_id);
  if (!project) return fail(project.error());
  if (!*project) return fail("That project isn't there any more.");
  const Project& p = **project;

  std::uint64_t total = 0;
  for (const auto& file : p.files) total += vellumark::file_size(file);
  if (total > kUnconfirmedBytes && !confirmed.value_or(false))
    return fail("BIG:" + human_size(total));
  if (p.files.empty() && p.links.empty())
    return fail("There's nothing in that project to put in a folder.");

  auto documents = documents_folder(folders);
  if (!documents) return fail("Couldn't find your Documents folder.");
  const fs::path parent = *documents / "Vellumark";
  std::error_code ec;
  fs::create_directories(parent, ec);
  // The title "Tax: 2024/25" gives the folder "Tax 2024 25", and "Tax 2024 25 (2)" when the
  // command runs again.
  auto folder =
      ec ? std::nullopt : make_new_folder(parent, path_from_text(safe_file_name(p.title)).native());
  if (!folder) return fail("The folder couldn't be made in Documents.");

  std::uint64_t copied = 0;
  // A file that cannot be copied is left out of the count and does not stop the others.
  for (const auto& file : p.files) copied += copy_into(file, *folder) ? 1 : 0;
  const std::uint64_t links =
      !p.links.empty() && write_links(*folder, p.links) ? p.links.size() : 0;

  OrderedJson reply = OrderedJson::object();
  reply["folder"] = path_text(*folder);
  reply["copied"] = copied;
  reply["links"] = links;
  return reply;
}

void add_project_folder_command(CommandTable& table) {
  Command c =
      command("lib_make_folder", Mode::background, &lib_make_folder, {"threadId", "confirmed"});
  // The copies can keep the command waiting on the disk for long, hence the blocking pool.
  c.on_blocking_pool = true;
  table.add(std::move(c));
}

}  // namespace vellumark::app
