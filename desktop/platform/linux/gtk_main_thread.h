#pragma once
// Work for GTK's main thread from any thread: GTK and WebKit are used there alone. Three ways,
// by what the asker needs back:
//   post_to_main   runs the task later on the main loop, never inside the caller;
//   on_main_wait   runs it there and waits for its result (at once on the main thread); once
//                  the loop has ended nothing runs there any more, and the asker gets an empty
//                  result instead of waiting for ever;
//   on_main_within the same with a short deadline, for what other threads ask of the screen and
//                  the clipboard while the loop may be busy or gone (see below).

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace vellumark::app {

void post_to_main(std::function<void()> f);

// Whether the calling thread is the main loop's.
inline bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

// Runs `f` at once on the main thread, else posts it there.
inline void on_main(std::function<void()> f) {
  if (on_main_thread())
    f();
  else
    post_to_main(std::move(f));
}

template <typename T>
T on_main_wait(const std::atomic<bool>& loop_ended, std::function<T()> f) {
  if (on_main_thread()) return f();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, f] { promise->set_value(f()); });
  while (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout)
    if (loop_ended.load()) return T{};
  return future.get();
}

// Once the loop has ended (or is busy) nothing answers, and the asker gets none after a short
// wait instead of waiting for ever. A task the asker gave up on is dropped when its turn
// comes, never run late, so that "none" stays true: a clipboard write answered as failed is
// not made afterwards. The task holds the call's lock while it runs, so an asker whose deadline
// passes mid-run waits for its outcome; the asker holds that lock only between its waits,
// never while the main thread could need it for long.
template <typename T>
std::optional<T> on_main_within(std::function<std::optional<T>()> f) {
  if (on_main_thread()) return f();
  struct Call {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::optional<T> result;
  };
  auto call = std::make_shared<Call>();
  post_to_main([call, f] {
    std::lock_guard lock(call->mutex);
    if (call->abandoned) return;
    call->result = f();
    call->done = true;
    call->finished.notify_one();
  });
  std::unique_lock lock(call->mutex);
  if (!call->finished.wait_for(lock, std::chrono::seconds(2), [&] { return call->done; })) {
    call->abandoned = true;
    return std::nullopt;
  }
  return std::move(call->result);
}

}  // namespace vellumark::app
