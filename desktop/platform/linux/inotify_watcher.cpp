#include "desktop/platform/linux/inotify_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/base/log.h"

namespace vellumark::app {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE | IN_MOVE_SELF | IN_DONT_FOLLOW |
                                IN_ONLYDIR | IN_EXCL_UNLINK;
// The watch on the nearest existing folder above a watched folder that is missing: only the
// names that appear in it matter, and whether it goes away itself. Added to whatever watch
// the folder already has, as it may lie in a watched tree.
constexpr std::uint32_t kWaitMask =
    IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// How long the second half of a rename is waited for once the first half ended a read.
constexpr int kRenamePairWaitMs = 10;

bool is_under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake_fd, WatchHandler handler, bool skip_hidden)
      : fd_(fd), wake_fd_(wake_fd), handler_(std::move(handler)), skip_hidden_(skip_hidden) {}

  ~InotifyWatcher() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    ::close(fd_);
    ::close(wake_fd_);
  }

  void start() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "vm-files-watch");
      run();
    });
  }

  Result<void> watch_recursive(const fs::path& folder) override {
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    if (fs::exists(status) && !fs::is_directory(status))
      return fail(folder.string() + ": " + std::strerror(ENOTDIR));
    {
      std::lock_guard lock(mutex_);
      if (std::find_if(roots_.begin(), roots_.end(),
                       [&](const Root& r) { return r.path == folder; }) == roots_.end())
        roots_.push_back(Root{folder, -1});
    }
    std::lock_guard arm_lock(arm_mutex_);
    return arm(folder, nullptr);
  }

 private:
  struct PendingFrom {
    std::uint32_t cookie;
    fs::path path;
    bool is_dir;
  };

  // A folder given to watch_recursive. While it is missing, `wait_wd` is the watch on its
  // nearest existing ancestor, which tells when the next folder on the way down appears.
  struct Root {
    fs::path path;
    int wait_wd = -1;
    std::string next;  // while waiting: the name of the next folder down from wait_wd's
  };

  // Watches a root when it is a folder, else its nearest existing ancestor until it is one.
  // A root that appears is walked, and it and what it already holds are appended to `found`
  // as created, when given: they arrived while the folder could not be watched yet. Called by
  // watch_recursive and by the delivery thread, under arm_mutex_.
  Result<void> arm(const fs::path& root, std::vector<WatchReport>* found) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::error_code ec;
      if (fs::is_directory(root, ec)) {
        if (is_watched(root)) {
          set_wait(root, -1);
          return {};
        }
        const std::size_t before = found ? found->size() : 0;
        if (found) found->push_back({WatchKind::create_folder, {root}});
        auto added = add_tree(root, found);
        if (!added && !fs::is_directory(root, ec)) {
          if (found) found->resize(before);
          continue;  // gone again meanwhile
        }
        set_wait(root, -1);
        return added;
      }
      fs::path above = root.parent_path();
      while (!above.empty() && above != above.root_path() && !fs::is_directory(above, ec))
        above = above.parent_path();
      if (above.empty()) above = ".";
      const int wd = ::inotify_add_watch(fd_, above.c_str(), kWaitMask);
      if (wd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) continue;  // the ancestor went away meanwhile
        return fail(root.string() + ": cannot watch " + above.string() +
                    " for it to appear: " + std::strerror(err));
      }
      const fs::path rest = root.lexically_relative(above);
      const std::string next = rest.empty() ? std::string() : rest.begin()->native();
      set_wait(root, wd, next);
      // The next folder down may have appeared between the test and the watch.
      if (next.empty() || !fs::is_directory(above / next, ec)) return {};
    }
    return fail(root.string() + ": keeps changing; not watched");
  }

  // Notes the wait watch of a root (-1: it is watched itself) and drops a wait watch that
  // neither another root nor a watched tree uses any more.
  void set_wait(const fs::path& root, int wd, std::string next = {}) {
    int old = -1;
    bool still_used = false;
    {
      std::lock_guard lock(mutex_);
      for (Root& r : roots_)
        if (r.path == root) {
          old = r.wait_wd;
          r.wait_wd = wd;
          r.next = std::move(next);
        }
      if (old < 0 || old == wd) return;
      still_used = dirs_.contains(old) || std::any_of(roots_.begin(), roots_.end(),
                                                      [&](auto& r) { return r.wait_wd == old; });
    }
    if (!still_used) ::inotify_rm_watch(fd_, old);
  }

  bool is_wait(int wd) {
    std::lock_guard lock(mutex_);
    return std::any_of(roots_.begin(), roots_.end(), [&](auto& r) { return r.wait_wd == wd; });
  }

  // Whether `name`, new in the folder of `wd`, is the next folder down for a waiting root.
  bool is_awaited(int wd, std::string_view name) {
    std::lock_guard lock(mutex_);
    return std::any_of(roots_.begin(), roots_.end(),
                       [&](auto& r) { return r.wait_wd == wd && r.next == name; });
  }

  bool is_root(const fs::path& path) {
    std::lock_guard lock(mutex_);
    return std::any_of(roots_.begin(), roots_.end(), [&](auto& r) { return r.path == path; });
  }

  // After something appeared in, or left, a folder that roots wait on (`wd`), or after a
  // root itself went away (`gone_root`): arms each root concerned again.
  void rearm(int wd, const std::optional<fs::path>& gone_root, std::vector<WatchDelivery>& out) {
    std::vector<fs::path> concerned;
    {
      std::lock_guard lock(mutex_);
      for (const Root& r : roots_)
        if ((wd >= 0 && r.wait_wd == wd) || (gone_root && r.path == *gone_root))
          concerned.push_back(r.path);
    }
    std::lock_guard arm_lock(arm_mutex_);
    for (const fs::path& root : concerned) {
      std::vector<WatchReport> found;
      if (auto r = arm(root, &found); !r)
        out.push_back(WatchError{WatchError::Kind::folder_not_watched, r.error().message});
      for (auto& report : found) out.push_back(std::move(report));
    }
  }

  // Watches `root` and the folders below it. When `found` is given, every entry met is
  // appended to it as created (a folder that appeared while the watcher ran).
  Result<void> add_tree(const fs::path& root, std::vector<WatchReport>* found) {
    std::vector<fs::path> stack{root};
    std::optional<std::string> first_failure;
    std::size_t failures = 0;
    while (!stack.empty()) {
      fs::path dir = std::move(stack.back());
      stack.pop_back();
      // The root may be a link to the folder it stands for; links below it are not followed.
      const int wd =
          ::inotify_add_watch(fd_, dir.c_str(), dir == root ? kMask & ~IN_DONT_FOLLOW : kMask);
      if (wd < 0) {
        const int err = errno;
        if (err == ENOSPC)
          return fail(dir.string() +
                      ": the system's limit of watched folders is reached "
                      "(fs.inotify.max_user_watches)");
        if (err == ENOTDIR || err == ENOENT) {
          if (dir == root) return fail(dir.string() + ": " + std::strerror(err));
          continue;  // gone or replaced since it was listed
        }
        ++failures;
        if (!first_failure) first_failure = dir.string() + ": " + std::strerror(err);
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = dirs_.try_emplace(wd, dir);
        if (!inserted) {
          // The same folder under another path (or again): follow the newest path.
          wds_.erase(it->second.string());
          it->second = dir;
        }
        wds_[dir.string()] = wd;
      }
      DIR* d = ::opendir(dir.c_str());
      if (d == nullptr) continue;
      while (dirent* entry = ::readdir(d)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        fs::path child = dir / name;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (::lstat(child.c_str(), &st) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
          if (found) found->push_back({WatchKind::create_folder, {child}});
          if (skip_hidden_ && name[0] == '.') continue;
          stack.push_back(std::move(child));
        } else if (found) {
          found->push_back({type == DT_REG ? WatchKind::create_file : WatchKind::create_other,
                            {std::move(child)}});
        }
      }
      ::closedir(d);
    }
    if (first_failure) {
      std::string message = *first_failure;
      if (failures > 1) message += " (and " + std::to_string(failures - 1) + " more folders)";
      return fail(message);
    }
    return {};
  }

  // Drops the watches of a folder and of everything below it.
  void forget_tree(const fs::path& folder) {
    const std::string f = folder.string();
    std::vector<int> gone;
    {
      std::lock_guard lock(mutex_);
      for (auto it = wds_.begin(); it != wds_.end();) {
        if (it->first == f || is_under(it->first, f)) {
          gone.push_back(it->second);
          dirs_.erase(it->second);
          it = wds_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (int wd : gone)
      if (!is_wait(wd)) ::inotify_rm_watch(fd_, wd);
  }

  // A folder renamed inside the watched trees: its watches follow it.
  void move_tree(const fs::path& from, const fs::path& to) {
    const std::string f = from.string();
    const std::string t = to.string();
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, int>> moved;
    for (auto it = wds_.begin(); it != wds_.end();) {
      if (it->first == f || is_under(it->first, f)) {
        moved.emplace_back(t + it->first.substr(f.size()), it->second);
        it = wds_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [path, wd] : moved) {
      dirs_[wd] = path;
      wds_[path] = wd;
    }
  }

  bool is_watched(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    return wds_.contains(folder.string());
  }

  std::optional<fs::path> folder_of(int wd) {
    std::lock_guard lock(mutex_);
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) return std::nullopt;
    return it->second;
  }

  void forget_wd(int wd) {
    std::lock_guard lock(mutex_);
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) return;
    auto back = wds_.find(it->second.string());
    if (back != wds_.end() && back->second == wd) wds_.erase(back);
    dirs_.erase(it);
  }

  void flush_from(std::vector<WatchDelivery>& out) {
    if (!pending_from_) return;
    if (pending_from_->is_dir) forget_tree(pending_from_->path);
    out.push_back(WatchReport{WatchKind::modify_name_from, {std::move(pending_from_->path)}});
    pending_from_.reset();
  }

  void push_report(std::vector<WatchDelivery>& out, WatchKind kind, fs::path path) {
    // A run of writes to one file in one read is one report.
    if (kind == WatchKind::modify_content && !out.empty()) {
      if (auto* last = std::get_if<WatchReport>(&out.back());
          last != nullptr && last->kind == kind && last->paths.front() == path)
        return;
    }
    out.push_back(WatchReport{kind, {std::move(path)}});
  }

  void handle(const inotify_event& ev, std::vector<WatchDelivery>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      flush_from(out);
      out.push_back(
          WatchError{WatchError::Kind::changes_lost, "too many changes at once: some were missed"});
      return;
    }
    if (ev.mask & IN_IGNORED) {
      // The folder is gone (or its watch was dropped on purpose, and it is known no more).
      auto folder = folder_of(ev.wd);
      forget_wd(ev.wd);
      if (folder && is_root(*folder)) rearm(-1, *folder, out);
      if (is_wait(ev.wd)) rearm(ev.wd, std::nullopt, out);
      return;
    }
    if (ev.mask & IN_MOVE_SELF) {
      // A watched folder moved away: when it was a root, what now bears its name (if
      // anything) is watched instead. A folder renamed inside a tree has already been
      // followed to its new path through its parent's reports.
      if (auto folder = folder_of(ev.wd); folder && is_root(*folder)) {
        forget_tree(*folder);
        rearm(-1, *folder, out);
      }
      if (is_wait(ev.wd)) rearm(ev.wd, std::nullopt, out);
      return;
    }
    if (ev.len == 0 || ev.name[0] == '\0') return;  // the watched folder itself
    if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && is_awaited(ev.wd, ev.name)) {
      // Handled after this event's own report: a root inside a watched tree is then
      // already watched as part of it.
      wait_hits_.push_back(ev.wd);
    }
    auto folder = folder_of(ev.wd);
    if (!folder) return;
    fs::path path = *folder / ev.name;
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;

    if (pending_from_ && !((ev.mask & IN_MOVED_TO) && ev.cookie == pending_from_->cookie))
      flush_from(out);

    if (ev.mask & IN_MOVED_FROM) {
      pending_from_ = PendingFrom{ev.cookie, std::move(path), is_dir};
      return;
    }
    if (ev.mask & IN_MOVED_TO) {
      if (pending_from_) {
        if (is_dir) {
          move_tree(pending_from_->path, path);
          // A folder that was not watched under its old name (a hidden one) is from now on.
          if (!is_watched(path) && !(skip_hidden_ && ev.name[0] == '.')) {
            if (auto r = add_tree(path, nullptr); !r)
              out.push_back(WatchError{WatchError::Kind::folder_not_watched, r.error().message});
          }
        }
        out.push_back(
            WatchReport{WatchKind::modify_name_both, {std::move(pending_from_->path), path}});
        pending_from_.reset();
      } else {
        if (is_dir) {
          if (auto r = add_tree(path, nullptr); !r)
            out.push_back(WatchError{WatchError::Kind::folder_not_watched, r.error().message});
        }
        out.push_back(WatchReport{WatchKind::modify_name_to, {std::move(path)}});
      }
      return;
    }
    if (ev.mask & IN_CREATE) {
      if (is_dir) {
        out.push_back(WatchReport{WatchKind::create_folder, {path}});
        std::vector<WatchReport> found;
        if (!(skip_hidden_ && ev.name[0] == '.')) {
          if (auto r = add_tree(path, &found); !r)
            out.push_back(WatchError{WatchError::Kind::folder_not_watched, r.error().message});
        }
        for (auto& report : found) out.push_back(std::move(report));
      } else {
        out.push_back(WatchReport{WatchKind::create_file, {std::move(path)}});
      }
      return;
    }
    if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
      if (!is_dir) push_report(out, WatchKind::modify_content, std::move(path));
      return;
    }
    if (ev.mask & IN_ATTRIB) {
      out.push_back(WatchReport{WatchKind::modify_metadata, {std::move(path)}});
      return;
    }
    if (ev.mask & IN_DELETE) out.push_back(WatchReport{WatchKind::remove, {std::move(path)}});
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<WatchDelivery> out;
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, pending_from_ ? kRenamePairWaitMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        logger("vellumark_app::platform")->error("file watcher stopped: {}", std::strerror(errno));
        return;
      }
      if (fds[1].revents != 0) return;
      out.clear();
      if (ready == 0) {
        flush_from(out);
      } else {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          logger("vellumark_app::platform")
              ->error("file watcher stopped: {}", std::strerror(errno));
          return;
        }
        for (ssize_t off = 0; off < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
          handle(*ev, out);
          for (int wd : wait_hits_) rearm(wd, std::nullopt, out);
          wait_hits_.clear();
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      for (auto& delivery : out) handler_(std::move(delivery));
    }
  }

  const int fd_;
  const int wake_fd_;
  WatchHandler handler_;
  const bool skip_hidden_;
  std::thread thread_;
  std::optional<PendingFrom> pending_from_;  // delivery thread only
  std::vector<int> wait_hits_;               // delivery thread only
  std::mutex arm_mutex_;                     // one arm() at a time; taken before mutex_
  std::mutex mutex_;                         // guards the two maps and roots_
  std::unordered_map<int, fs::path> dirs_;
  std::unordered_map<std::string, int> wds_;
  std::vector<Root> roots_;
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> make_inotify_watcher(WatchHandler handler,
                                                          bool skip_hidden_folders) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot start watching files: ") + std::strerror(errno));
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int err = errno;
    ::close(fd);
    return fail(std::string("cannot start watching files: ") + std::strerror(err));
  }
  auto watcher =
      std::make_unique<InotifyWatcher>(fd, wake, std::move(handler), skip_hidden_folders);
  try {
    watcher->start();
  } catch (const std::system_error& e) {
    return fail(std::string("cannot start the file watcher's thread: ") + e.what());
  }
  return std::unique_ptr<FileWatcher>(std::move(watcher));
}

}  // namespace vellumark::app
