#pragma once
// Real Wayland desktops for tests, headless: GNOME's compositor (mutter) with XWayland and its
// D-Bus interfaces on a private bus, and a wlroots compositor (sway) with XWayland. Each
// starts its compositor, waits until it serves clients, and ends it (and whatever it
// started) when the object is destroyed. Both throw std::runtime_error when they cannot
// start; `why_not` of each says, without starting anything, what this machine lacks.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "core/testing/xvfb.h"

namespace vellumark::testing {

// What a client of a desktop session needs in its environment.
struct WaylandSessionEnv {
  std::string runtime_dir;      // XDG_RUNTIME_DIR
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string x_display;        // DISPLAY (XWayland)
  std::string x_authority;      // XAUTHORITY: XWayland's cookie file; empty when none
  std::string bus_address;      // DBUS_SESSION_BUS_ADDRESS; empty when the session has none
  std::string desktop;          // XDG_CURRENT_DESKTOP

  // "NAME=value" entries, with XDG_SESSION_TYPE=wayland, to put over a program's
  // environment.
  std::vector<std::string> variables() const;
};

class HeadlessGnome {
 public:
  HeadlessGnome();
  ~HeadlessGnome();
  HeadlessGnome(const HeadlessGnome&) = delete;
  HeadlessGnome& operator=(const HeadlessGnome&) = delete;

  const WaylandSessionEnv& env() const { return env_; }
  // Puts the session's variables into this process's environment.
  void enter() const;

  static std::optional<std::string> why_not();

 private:
  DbusDaemon bus_;
  TempDir runtime_;
  pid_t pid_ = -1;
  WaylandSessionEnv env_;
};

class HeadlessSway {
 public:
  // `config`: lines added to the compositor's configuration (rules for the tests' windows).
  explicit HeadlessSway(const std::string& config = {});
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  const WaylandSessionEnv& env() const { return env_; }
  void enter() const;

  static std::optional<std::string> why_not();

 private:
  std::filesystem::path runtime_;
  pid_t pid_ = -1;
  WaylandSessionEnv env_;
};

// A helper program run in a session and spoken to by lines: started with the session's
// variables over this process's environment, its input and output piped to this object; it
// is ended (SIGTERM, then waited for) when the object is destroyed.
class SessionHelper {
 public:
  SessionHelper(const std::vector<std::string>& argv, const WaylandSessionEnv& env);
  ~SessionHelper();
  SessionHelper(const SessionHelper&) = delete;
  SessionHelper& operator=(const SessionHelper&) = delete;

  // Writes one line; false when the program no longer reads.
  bool write_line(const std::string& line);
  // The next line it printed, waiting at most 20 s; what came before the deadline when none.
  std::string read_line();
  // Closes its input (a helper that ends with its input ends now) and waits for it, at most
  // 10 s.
  void finish();

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// The headless GNOME session's keyboard, made by the helper program the platform's tests
// build (`helper`), which holds it while this object lives.
class VirtualKeyboard {
 public:
  VirtualKeyboard(const std::string& helper, const WaylandSessionEnv& env);

  // Presses a chord of X keysym names, "Alt_L+space", and releases it; false when the
  // compositor refused a key.
  bool press(const std::string& chord);

 private:
  SessionHelper helper_;
};

// Runs `argv` with the session's variables over this process's environment and waits for
// it, at most `seconds`; its exit status, or -1 when it could not start or did not end.
int run_in_session(const WaylandSessionEnv& env, const std::vector<std::string>& argv,
                   const std::string& stdin_text = {}, int seconds = 20);

}  // namespace vellumark::testing
