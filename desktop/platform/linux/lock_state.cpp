#include "desktop/platform/linux/lock_state.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace vellumark::app {

namespace {

constexpr std::uint64_t kCallTimeoutUsec = 500'000;
constexpr std::chrono::seconds kFirstPause{1};
constexpr std::chrono::seconds kLongestPause{300};

// An sd-bus connection, opened on demand and dropped after a failure. A bus that cannot be
// reached (a container or a minimal system without one) is tried again after a pause that
// starts at a second and doubles up to five minutes, not at every question; the pause ends
// once the bus answers.
struct Bus {
  std::optional<std::string> address;
  bool user = false;  // the user's session bus rather than the system bus
  sd_bus* bus = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::seconds pause{0};
  std::chrono::steady_clock::time_point retry_at{};

  ~Bus() { close(); }
  void close() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
    bus = nullptr;
  }
  // The connection is lost or was never made: closed, and not tried again before the pause.
  void failed() {
    close();
    pause = pause.count() == 0 ? kFirstPause : std::min(pause * 2, kLongestPause);
    retry_at = now() + pause;
  }
  void answered() { pause = std::chrono::seconds(0); }
  sd_bus* get() {
    if (bus != nullptr) return bus;
    if (pause.count() > 0 && now() < retry_at) return nullptr;
    sd_bus* b = nullptr;
    int rc = 0;
    if (address) {
      rc = sd_bus_new(&b);
      if (rc >= 0) rc = sd_bus_set_address(b, address->c_str());
      if (rc >= 0) rc = sd_bus_set_bus_client(b, 1);
      if (rc >= 0) rc = sd_bus_start(b);
    } else {
      rc = user ? sd_bus_open_user(&b) : sd_bus_open_system(&b);
    }
    if (rc < 0) {
      if (b != nullptr) sd_bus_unref(b);
      failed();
      return nullptr;
    }
    sd_bus_set_method_call_timeout(b, kCallTimeoutUsec);
    bus = b;
    return bus;
  }
};

}  // namespace

struct LogindLockState::Buses {
  Bus system;
  Bus session;
};

LogindLockState::LogindLockState(std::optional<std::string> system_bus,
                                 std::optional<std::string> session_bus,
                                 std::function<std::chrono::steady_clock::time_point()> now)
    : buses_(std::make_unique<Buses>()) {
  if (!now) now = [] { return std::chrono::steady_clock::now(); };
  buses_->system.address = std::move(system_bus);
  buses_->system.now = now;
  buses_->session.address = std::move(session_bus);
  buses_->session.user = true;
  buses_->session.now = std::move(now);
}

LogindLockState::~LogindLockState() = default;

namespace {

// logind's hint for the caller's session ("auto": the caller's own session or, outside one,
// the user's graphical session). None when logind cannot be asked.
std::optional<bool> logind_locked(Bus& system) {
  sd_bus* bus = system.get();
  if (bus == nullptr) return std::nullopt;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int locked = 0;
  const int rc = sd_bus_get_property_trivial(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
      "org.freedesktop.login1.Session", "LockedHint", &error, 'b', &locked);
  const bool disconnected = sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
                            sd_bus_error_has_name(&error, SD_BUS_ERROR_DISCONNECTED);
  sd_bus_error_free(&error);
  if (rc < 0 && (disconnected || !sd_bus_is_open(bus))) {
    system.failed();
    return std::nullopt;
  }
  system.answered();  // the bus works, whether logind is on it or not
  if (rc < 0) return std::nullopt;
  return locked != 0;
}

std::optional<bool> screensaver_active(Bus& session, const char* service, const char* path,
                                       const char* interface) {
  sd_bus* bus = session.get();
  if (bus == nullptr) return std::nullopt;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int rc = sd_bus_call_method(bus, service, path, interface, "GetActive", &error, &reply, "");
  const bool disconnected = sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) ||
                            sd_bus_error_has_name(&error, SD_BUS_ERROR_DISCONNECTED);
  sd_bus_error_free(&error);
  std::optional<bool> result;
  if (rc < 0 && (disconnected || !sd_bus_is_open(bus))) {
    session.failed();
  } else {
    session.answered();
    int active = 0;
    if (rc >= 0 && sd_bus_message_read(reply, "b", &active) >= 0) result = active != 0;
  }
  sd_bus_message_unref(reply);
  return result;
}

}  // namespace

bool LogindLockState::screen_locked() {
  if (auto locked = logind_locked(buses_->system)) return *locked;
  if (auto active =
          screensaver_active(buses_->session, "org.freedesktop.ScreenSaver",
                             "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"))
    return *active;
  if (auto active = screensaver_active(buses_->session, "org.gnome.ScreenSaver",
                                       "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"))
    return *active;
  return false;
}

}  // namespace vellumark::app
