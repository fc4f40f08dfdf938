#include "desktop/commands/pictures/page_pictures.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

#include "core/base/base64.h"
#include "core/base/log.h"
#include "core/base/regular_file.h"
#include "core/store/store.h"
#include "desktop/commands/library/library_thumbs.h"
#include "desktop/commands/quick/quick_icon.h"
#include "desktop/quick/quick_state.h"

namespace vellumark::app {
namespace {

// Thumbnails are JPEGs of at most 720 × 720 pixels; a file far beyond that is not one of
// ours and is not read into a reply.
constexpr std::size_t kThumbnailLimit = 16 * 1024 * 1024;
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";

auto log() {
  return logger("vellumark_app::pictures");
}

std::optional<EmbeddedAsset> picture(std::string mime, std::optional<std::string> bytes) {
  if (!bytes || bytes->empty()) return std::nullopt;
  return EmbeddedAsset{std::move(mime), std::move(*bytes), {}};
}

bool handed_or_listed(const AppState& state, const std::string& path) {
  if (state.handed_files && state.handed_files->contains(path)) return true;
  if (!state.file_lookup) return false;
  auto listed = state.file_lookup->lists_file(path);
  if (!listed) {
    log()->warn("could not ask whether the memory lists a picture: {}", to_string(listed.error()));
    return false;
  }
  return *listed;
}

bool lists_application(QuickState& quick, const std::string& target) {
  auto apps = quick.apps.lock();
  return std::ranges::any_of(apps->items, [&](const QuickItem& item) {
    return item.kind == "app" && item.target == target;
  });
}

// Calls the reply once: with what it is given, or with none when it goes unused (the run
// time dropped the work that held it).
class ReplyOnce {
 public:
  explicit ReplyOnce(AssetReply done) : done_(std::move(done)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    if (done_) done_(std::nullopt);
  }
  void operator()(std::optional<EmbeddedAsset> asset) {
    if (auto d = std::exchange(done_, nullptr)) d(std::move(asset));
  }

 private:
  AssetReply done_;
};

}  // namespace

std::optional<EmbeddedAsset> make_page_picture(const AppHandle& app, const PictureAddress& address) {
  if (!app.state) return std::nullopt;
  AppState& state = *app.state;
  switch (address.kind) {
    case PictureAddress::Kind::event_thumbnail:
      // The path follows from the data folder and the id alone.
      return picture("image/jpeg",
                     read_regular_file(thumb_path(state.data_dir, address.event_id), kThumbnailLimit));
    case PictureAddress::Kind::file_thumbnail: {
      if (!handed_or_listed(state, address.path)) return std::nullopt;
      auto made = picture_file_thumbnail(state, app, address.path);
      if (!made) {
        // The thumbnailer's text names the file: only the fact goes to the log.
        log()->debug("a picture asked for by a page could not be made");
        return std::nullopt;
      }
      return picture("image/jpeg", std::move(*made));
    }
    case PictureAddress::Kind::app_icon: {
      if (!app.quick || !lists_application(*app.quick, address.path)) return std::nullopt;
      auto url = quick_icon_here(*app.quick, app, address.path);
      if (!url || !url->starts_with(kPngDataUrl)) return std::nullopt;
      return picture("image/png", base64_decode(std::string_view(*url).substr(kPngDataUrl.size())));
    }
  }
  return std::nullopt;
}

struct PagePictures::Queue {
  struct Request {
    PictureAddress address;
    AssetReply done;
  };

  std::function<std::optional<AppHandle>()> app;
  TaskRuntime* runtime = nullptr;
  std::size_t at_once = 1;
  std::mutex mutex;
  std::deque<Request> waiting;
  std::size_t running = 0;

  // One picture's turn: given back when the work that holds it goes.
  struct Slot {
    std::shared_ptr<Queue> q;
    explicit Slot(std::shared_ptr<Queue> queue) : q(std::move(queue)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      {
        std::lock_guard lock(q->mutex);
        --q->running;
      }
      start_next(q);
    }
  };

  // Starts what waits while fewer than `at_once` run. The mutex is not held.
  static void start_next(const std::shared_ptr<Queue>& q) {
    for (;;) {
      Request next;
      {
        std::lock_guard lock(q->mutex);
        if (q->running >= q->at_once || q->waiting.empty()) return;
        next = std::move(q->waiting.front());
        q->waiting.pop_front();
        ++q->running;
      }
      auto reply = std::make_shared<ReplyOnce>(std::move(next.done));
      if (q->runtime->stopping()) {
        // Nothing runs any more: what waits is answered at once.
        std::lock_guard lock(q->mutex);
        --q->running;
        continue;  // `reply` answers none as it goes
      }
      // The slot is given back when the work ends, or when the run time drops it unrun.
      auto slot = std::make_shared<Slot>(q);
      q->runtime->spawn_blocking(
          [q, address = std::move(next.address), reply, slot = std::move(slot)] {
            std::optional<AppHandle> app = q->app();
            (*reply)(app ? make_page_picture(*app, address) : std::nullopt);
          });
    }
  }
};

PagePictures::PagePictures(std::function<std::optional<AppHandle>()> app, TaskRuntime& runtime,
                           std::size_t at_once)
    : queue_(std::make_shared<Queue>()) {
  queue_->app = std::move(app);
  queue_->runtime = &runtime;
  queue_->at_once = std::max<std::size_t>(at_once, 1);
}

void PagePictures::serve(std::string request_path, AssetReply done) {
  auto address = read_picture_address(request_path);
  if (!address) return done(std::nullopt);
  {
    std::lock_guard lock(queue_->mutex);
    queue_->waiting.push_back(Queue::Request{std::move(*address), std::move(done)});
  }
  Queue::start_next(queue_);
}

MadeAssets PagePictures::made_assets() {
  return MadeAssets{[](std::string_view path) { return is_picture_address(path); },
                    [this](std::string path, AssetReply done) { serve(std::move(path), std::move(done)); }};
}

}  // namespace vellumark::app
