#pragma once
// The page queue: connection threads hand page visits to the page writer through it. It
// holds at most its capacity; putting a page never waits: a full queue refuses it.
//
// Built on the application's channel; a shared count keeps the bound exact under many
// writers. The queue lives while a sender does; when every sender is gone the writer takes
// what is left and then sees the end.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/bridge/extension_message.h"
#include "desktop/state/channel.h"

namespace vellumark::app {

inline constexpr std::size_t kPageQueueCapacity = 500;

class PageSender {
 public:
  enum class Put { queued, full, no_reader };

  PageSender(Sender<Page> sender, std::shared_ptr<std::atomic<std::size_t>> queued,
             std::size_t capacity)
      : sender_(std::move(sender)), queued_(std::move(queued)), capacity_(capacity) {}

  // Thread-safe; copies may be used from several threads at once.
  Put try_put(Page page) const {
    std::size_t n = queued_->load();
    do {
      if (n >= capacity_) return Put::full;
    } while (!queued_->compare_exchange_weak(n, n + 1));
    if (!sender_.send(std::move(page))) {
      queued_->fetch_sub(1);
      return Put::no_reader;
    }
    return Put::queued;
  }

 private:
  Sender<Page> sender_;
  std::shared_ptr<std::atomic<std::size_t>> queued_;
  std::size_t capacity_;
};

class PageReceiver {
 public:
  PageReceiver(Receiver<Page> receiver, std::shared_ptr<std::atomic<std::size_t>> queued)
      : receiver_(std::move(receiver)), queued_(std::move(queued)) {}

  // Waits for the next page; none once every sender is gone and nothing is left.
  std::optional<Page> take() {
    auto page = receiver_.recv();
    if (page) queued_->fetch_sub(1);
    return page;
  }

 private:
  Receiver<Page> receiver_;
  std::shared_ptr<std::atomic<std::size_t>> queued_;
};

inline std::pair<PageSender, PageReceiver> make_page_queue(
    std::size_t capacity = kPageQueueCapacity) {
  auto [sender, receiver] = make_channel<Page>();
  auto queued = std::make_shared<std::atomic<std::size_t>>(0);
  return {PageSender(std::move(sender), queued, capacity),
          PageReceiver(std::move(receiver), queued)};
}

}  // namespace vellumark::app
