#include "desktop/state/thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "core/base/log.h"

namespace vellumark::app {

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        logger("vellumark_app::state")
            ->error("thread {} ended by an exception: {}", name, e.what());
      } catch (...) {
        logger("vellumark_app::state")->error("thread {} ended by an exception", name);
      }
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

}  // namespace vellumark::app
