#pragma once
// The lock state of the session on Linux: logind's LockedHint of the caller's session over
// the system bus, and, when logind cannot answer, the desktop's screen saver over the
// session bus (org.freedesktop.ScreenSaver, then org.gnome.ScreenSaver: GetActive).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/platform/lock_state.h"

namespace vellumark::app {

class LogindLockState final : public LockState {
 public:
  // The bus addresses default to the system's and the user's buses; tests name private
  // buses instead ("unix:path=..."). No bus is opened until the first question. A bus that
  // cannot be reached is tried again 1 s later, then after pauses that double up to five
  // minutes, measured on `now` (the steady clock unless given).
  explicit LogindLockState(
      std::optional<std::string> system_bus = std::nullopt,
      std::optional<std::string> session_bus = std::nullopt,
      std::function<std::chrono::steady_clock::time_point()> now = {});
  ~LogindLockState() override;
  LogindLockState(const LogindLockState&) = delete;
  LogindLockState& operator=(const LogindLockState&) = delete;

  // Each bus call gives up after 500 ms; a bus that fails is opened anew at the next call.
  // Not thread-safe: one thread asks (the presence collector).
  bool screen_locked() override;

 private:
  struct Buses;
  std::unique_ptr<Buses> buses_;
};

}  // namespace vellumark::app
