#include "desktop/state/thread.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/base/log.h"

namespace vellumark::app {
namespace {

// The end of one thread's body, which join_until waits for. std::thread cannot wait for a
// thread with a time limit, so every body announces its end here.
struct Ending {
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
};

// The endings of the threads spawn_thread started and nobody joined yet, by thread id. A
// thread's id is not given to another while the thread is joinable; a detached thread's entry
// is replaced when its id comes back.
struct Endings {
  std::mutex mutex;
  std::map<std::thread::id, std::shared_ptr<Ending>> by_id;
};

Endings& endings() {
  // Never destroyed: threads that were detached may still end after main has returned.
  static Endings* all = new Endings();
  return *all;
}

std::shared_ptr<Ending> ending_of(std::thread::id id) {
  Endings& all = endings();
  std::lock_guard lock(all.mutex);
  auto it = all.by_id.find(id);
  return it == all.by_id.end() ? nullptr : it->second;
}

void forget(std::thread::id id) {
  Endings& all = endings();
  std::lock_guard lock(all.mutex);
  all.by_id.erase(id);
}

}  // namespace

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
  auto ending = std::make_shared<Ending>();
  try {
    std::thread thread([name = std::move(name), body = std::move(body), ending]() mutable {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        logger("vellumark_app::state")
            ->error("thread {} ended by an exception: {}", name, e.what());
      } catch (...) {
        logger("vellumark_app::state")->error("thread {} ended by an exception", name);
      }
      // What the body held goes before the end is announced.
      body = nullptr;
      std::lock_guard lock(ending->mutex);
      ending->ended = true;
      ending->ended_cv.notify_all();
    });
    Endings& all = endings();
    std::lock_guard lock(all.mutex);
    all.by_id[thread.get_id()] = std::move(ending);
    return thread;
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

bool join_until(std::thread& thread, std::chrono::steady_clock::time_point deadline) {
  if (!thread.joinable()) return true;
  const std::thread::id id = thread.get_id();
  if (auto ending = ending_of(id)) {
    std::unique_lock lock(ending->mutex);
    if (!ending->ended_cv.wait_until(lock, deadline, [&] { return ending->ended; })) return false;
  }
  forget(id);
  thread.join();
  return true;
}

bool body_ended(const std::thread& thread) {
  if (!thread.joinable()) return true;
  auto ending = ending_of(thread.get_id());
  if (!ending) return true;
  std::lock_guard lock(ending->mutex);
  return ending->ended;
}

}  // namespace vellumark::app
