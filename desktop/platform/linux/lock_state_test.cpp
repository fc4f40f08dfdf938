#include "desktop/platform/linux/lock_state.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <vector>
#include <thread>

#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"

namespace vellumark::app {
namespace {

using vellumark::testing::DbusDaemon;

// A service on a private bus that answers as logind's session object or as a desktop
// screen saver would, with the lock state the test sets.
class FakeSessionService {
 public:
  enum class Kind { logind, screensaver };

  FakeSessionService(const std::string& address, Kind kind) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    EXPECT_GE(sd_bus_start(bus_), 0);
    if (kind == Kind::logind) {
      EXPECT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                                         "org.freedesktop.login1.Session", kLogind, &locked_),
                0);
      EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.login1", 0), 0);
    } else {
      EXPECT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/ScreenSaver",
                                         "org.freedesktop.ScreenSaver", kScreenSaver, &locked_),
                0);
      EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.ScreenSaver", 0), 0);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~FakeSessionService() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  void set_locked(bool locked) { locked_ = locked; }

 private:
  static int get_locked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<std::atomic<int>*>(userdata)->load());
  }
  static int get_active(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", static_cast<std::atomic<int>*>(userdata)->load());
  }
  static constexpr sd_bus_vtable kLogind[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("LockedHint", "b", get_locked, 0, 0),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable kScreenSaver[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("GetActive", "", "b", get_active, 0),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  std::atomic<int> locked_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(LockState, FollowsLogindsHint) {
  DbusDaemon bus;
  FakeSessionService logind(bus.address(), FakeSessionService::Kind::logind);
  LogindLockState state(bus.address(), bus.address());
  EXPECT_FALSE(state.screen_locked());
  logind.set_locked(true);
  EXPECT_TRUE(state.screen_locked());
  logind.set_locked(false);
  EXPECT_FALSE(state.screen_locked());
}

TEST(LockState, AsksTheScreenSaverWhenLogindIsAbsent) {
  DbusDaemon system_bus;
  DbusDaemon session_bus;
  FakeSessionService saver(session_bus.address(), FakeSessionService::Kind::screensaver);
  LogindLockState state(system_bus.address(), session_bus.address());
  EXPECT_FALSE(state.screen_locked());
  saver.set_locked(true);
  EXPECT_TRUE(state.screen_locked());
}

TEST(LockState, CountsAsUnlockedWhenNothingCanTell) {
  DbusDaemon bus;
  LogindLockState empty_bus(bus.address(), bus.address());
  EXPECT_FALSE(empty_bus.screen_locked());
  LogindLockState no_bus("unix:path=/nonexistent/bus", "unix:path=/nonexistent/bus");
  EXPECT_FALSE(no_bus.screen_locked());
  EXPECT_FALSE(no_bus.screen_locked());
}

// Without a bus to reach, the program does not knock once a second: the tries come 1, 2, 4,
// 8 ... seconds apart, up to five minutes. A socket that hangs up on every caller stands
// for both buses, and counts the tries; the questions come once a second of a clock the
// test moves.
TEST(LockState, ABusThatCannotBeReachedIsTriedAfterPausesThatDouble) {
  vellumark::testing::TempDir dir;
  const std::string path = (dir / "bus").string();
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 64), 0);
  // A try is counted before its connection is closed, and the caller learns of the failure
  // only from the close: when a question returns, its tries are counted.
  std::atomic<int> tries{0};
  std::atomic<bool> stop{false};
  std::thread hang_up([&] {
    while (!stop) {
      pollfd p{server, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++tries;
      ::close(c);
    }
  });

  std::chrono::steady_clock::time_point now{};
  LogindLockState state("unix:path=" + path, "unix:path=" + path, [&] { return now; });
  std::vector<int> tried_at;
  for (int second = 0; second < 1200; ++second) {
    const int before = tries;
    EXPECT_FALSE(state.screen_locked());
    if (tries != before) tried_at.push_back(second);
    now += std::chrono::seconds(1);
  }
  stop = true;
  hang_up.join();
  ::close(server);
  EXPECT_EQ(tried_at, (std::vector<int>{0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 811, 1111}));
  EXPECT_EQ(tries, 2 * 12) << "one try of each bus each time";
}

}  // namespace
}  // namespace vellumark::app
