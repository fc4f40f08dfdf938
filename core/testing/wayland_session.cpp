/*
 * Runs real compositors, mutter and sway, without a screen, and starts programs inside their
 * sessions. Each session makes a private runtime folder, starts its compositor in a process group
 * of its own, and waits until a first client has written the display names to a file there. Those
 * names go into a `WaylandSessionEnv`, from which `run_in_session` and `SessionHelper` build the
 * environment of the programs they start. A destructor doesn't run for a constructor that throws,
 * so failed starts clean up their processes before throwing.
 */
#include "core/testing/wayland_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vellumark::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// sway refuses to run as root; in the containers the tests run in, it runs as this user.
constexpr uid_t kNobody = 65534;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// Inherited entries whose name appears in `over` are dropped rather than left beside the new ones,
// since a lookup may find the first of two. With WAYLAND_DISPLAY=wayland-1 in `over`, an inherited
// WAYLAND_DISPLAY=wayland-0 disappears.
std::vector<std::string> merged_environment(const std::vector<std::string>& over) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& o : over)
      if (o.substr(0, o.find('=')) == name) replaced = true;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), over.begin(), over.end());
  return out;
}

// Starts `argv` in a process group of its own (so that ending it ends what it started),
// with the output thrown away and `env` over this process's environment.
pid_t spawn_group(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int stdin_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made on descriptor 0 loses the close-on-exec flag, so the child keeps it as its input
  // while the original pipe ends close themselves.
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Setting this variable to 1 leaves the output of everything started here visible, which helps
  // when a compositor won't start.
  const char* keep = std::getenv("VELLUMARK_TEST_COMPOSITOR_LOG");
  const bool show = keep != nullptr && std::string_view(keep) == "1";
  if (!show) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's own pid; `end_group` depends on that when it
  // signals `-pid`.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // The pointer arrays below refer into `args` and `vars`, so both must stay unchanged until the
  // spawn returns.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::vector<std::string> vars = merged_environment(env);
  std::vector<char*> cenv;
  for (auto& v : vars) cenv.push_back(v.data());
  cenv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, cargs[0], &actions, &attr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  return pid;
}

// Ends a process group: politely, then for good.
void end_group(pid_t pid) {
  // For 0 the signal would go to this test's own process group, and for -1 to process 1.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only the leader is a child of this process and can be waited for. Its end doesn't mean that
    // the rest of the group has gone, hence the second signal.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);  // what it left behind
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Waits (at most 30 s) for the file in which the compositor's first client wrote the
// session's displays: "X-display Wayland-display [X-authority]".
std::tuple<std::string, std::string, std::string> await_displays(const fs::path& file, pid_t pid,
                                                   const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string x, wayland, authority;
    // The third field is optional: when it is missing the read fails and `authority` stays empty,
    // as in sway's report, which has two fields.
    if (in >> x >> wayland) {
      in >> authority;
      return {x, wayland, authority};
    }
    int status = 0;
    // Noticing an early exit here saves waiting out the 30 seconds for a compositor that is
    // already gone.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      throw std::runtime_error(what + " ended at start (status " + std::to_string(status) + ")");
    std::this_thread::sleep_for(20ms);
  }
  end_group(pid);
  throw std::runtime_error(what + " did not start within 30 s");
}

}  // namespace

std::vector<std::string> WaylandSessionEnv::variables() const {
  std::vector<std::string> out{"XDG_RUNTIME_DIR=" + runtime_dir,
                               "WAYLAND_DISPLAY=" + wayland_display,
                               "DISPLAY=" + x_display,
                               "XDG_SESSION_TYPE=wayland",
                               "XDG_CURRENT_DESKTOP=" + desktop};
  // An empty value is left out rather than passed on, because a blank entry would replace whatever
  // the program inherits.
  if (!bus_address.empty()) out.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  if (!x_authority.empty()) out.push_back("XAUTHORITY=" + x_authority);
  return out;
}

// Returns the program's exit code, or -1 when it could not be started, was ended by a signal or
// ran out of time; callers can't tell these three apart.
int run_in_session(const WaylandSessionEnv& env, const std::vector<std::string>& argv,
                   const std::string& stdin_text, int seconds) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = -1;
  try {
    pid = spawn_group(argv, env.variables(), fds[0]);
  } catch (const std::runtime_error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  ::close(fds[0]);
  // This write comes before the deadline is set and blocks while the pipe is full, so keep the
  // text well within a pipe's buffer. Closing the end afterwards gives the program its end of
  // input.
  if (!stdin_text.empty()) (void)!::write(fds[1], stdin_text.data(), stdin_text.size());
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  end_group(pid);
  return -1;
}

// `in` carries lines to the helper and `out` brings its answers back; its error output stays that
// of the test.
SessionHelper::SessionHelper(const std::vector<std::string>& argv, const WaylandSessionEnv& env) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::vector<std::string> vars = merged_environment(env.variables());
  std::vector<char*> cenv;
  for (auto& v : vars) cenv.push_back(v.data());
  cenv.push_back(nullptr);
  // Unlike `spawn_group` this doesn't search PATH, so `argv[0]` must be a path to the program. The
  // helper also stays in the test's process group.
  const int rc = ::posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
  // After the spawn the helper has its own copies of these two ends. Closing ours is what lets
  // `read_line` see the end of the output once the helper exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    ::close(to_);
    ::close(from_);
    throw std::runtime_error("could not start " + argv[0]);
  }
}

// After a successful `finish` the pid is -1 and nothing is signalled. Otherwise this waits without
// a limit for the helper to act on SIGTERM.
SessionHelper::~SessionHelper() {
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// A partial write counts as a failure, as does a call after `finish`, which has closed the pipe.
bool SessionHelper::write_line(const std::string& text) {
  const std::string line = text + "\n";
  return to_ >= 0 &&
         ::write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Reads byte by byte so that nothing beyond the newline is taken from the next answer. At the end
// of the output or after 20 seconds it returns what it has, possibly nothing, so callers compare
// with the exact word they expect.
std::string SessionHelper::read_line() {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{from_, POLLIN, 0};
    // Waiting in slices of 200 ms lets the loop check the deadline even if the helper never
    // writes.
    if (::poll(&p, 1, 200) <= 0) continue;
    char c;
    if (::read(from_, &c, 1) <= 0) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// Closing the helper's input tells it to end. If it is still running after 10 seconds, `pid_` is
// kept and the destructor terminates it.
void SessionHelper::finish() {
  if (to_ >= 0) ::close(to_);
  to_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    else std::this_thread::sleep_for(10ms);
  }
}

VirtualKeyboard::VirtualKeyboard(const std::string& helper, const WaylandSessionEnv& env)
    : helper_({helper}, env) {
  // No chord may be sent before this word arrives; until then the session may not have the
  // keyboard.
  if (helper_.read_line() != "ready") throw std::runtime_error("the session gave no keyboard");
}

bool VirtualKeyboard::press(const std::string& chord) {
  // Waiting for "done" keeps chords in step: the next one isn't sent until the helper has answered
  // for this one.
  return helper_.write_line(chord) && helper_.read_line() == "done";
}

std::optional<std::string> HeadlessGnome::why_not() {
  for (const char* program : {"mutter", "Xwayland", "dbus-daemon", "gdbus"})
    if (!on_path(program)) return std::string(program) + " is not installed";
  return std::nullopt;
}

HeadlessGnome::HeadlessGnome() {
  if (auto missing = why_not()) throw std::runtime_error(*missing);
  ::chmod(runtime_.path().c_str(), 0700);
  env_.runtime_dir = runtime_.path().string();
  env_.bus_address = bus_.address();
  env_.desktop = "GNOME";
  // The client writes to a ".part" file and renames it, so `await_displays` sees either no file or
  // a complete line.
  const fs::path displays = runtime_.path() / "displays";
  // mutter runs its first client once XWayland and the Wayland socket serve; that client
  // says where they are and then waits for the end.
  const std::string report = "echo \"$DISPLAY $WAYLAND_DISPLAY $XAUTHORITY\" > '" + displays.string() +
                             ".part' && mv '" + displays.string() + ".part' '" +
                             displays.string() + "' && exec sleep 100000";
  // The memory backend keeps the compositor's settings apart from those stored for the user
  // running the tests.
  pid_ = spawn_group({"mutter", "--headless", "--wayland", "--virtual-monitor", "1280x800", "--",
                      "sh", "-c", report},
                     {"XDG_RUNTIME_DIR=" + env_.runtime_dir,
                      "DBUS_SESSION_BUS_ADDRESS=" + env_.bus_address, "XDG_SESSION_TYPE=wayland",
                      "XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=memory"});
  std::tie(env_.x_display, env_.wayland_display, env_.x_authority) =
      await_displays(displays, pid_, "mutter");
  // Its D-Bus interfaces come a moment after the sockets.
  for (const char* name : {"org.gnome.Mutter.IdleMonitor", "org.gnome.Mutter.RemoteDesktop"}) {
    if (run_in_session(env_, {"gdbus", "wait", "--session", "--timeout", "20", name}) != 0) {
      // The compositor is running by now, and the destructor won't run after this throw.
      end_group(pid_);
      throw std::runtime_error(std::string("mutter did not offer ") + name);
    }
  }
}

// Members are destroyed after this body, so the compositor ends before the bus and the folder it
// uses.
HeadlessGnome::~HeadlessGnome() {
  end_group(pid_);
}

// Changes the environment of the test process itself and doesn't restore it, so later code in the
// process sees this session too.
void HeadlessGnome::enter() const {
  for (const auto& v : env_.variables()) {
    // Splits at the first "=" only, since values may contain more, as in a bus address like
    // unix:path=/run/bus.
    const auto eq = v.find('=');
    ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
  }
}

std::optional<std::string> HeadlessSway::why_not() {
  for (const char* program : {"sway", "Xwayland", "xhost"})
    if (!on_path(program)) return std::string(program) + " is not installed";
  // setpriv is needed only to give up root's rights, so other users can do without it.
  if (::geteuid() == 0 && !on_path("setpriv"))
    return "sway refuses to run as root and setpriv is not installed";
  return std::nullopt;
}

HeadlessSway::HeadlessSway(const std::string& extra_config) {
  if (auto missing = why_not()) throw std::runtime_error(*missing);
  char tmpl[] = "/tmp/vellumark-sway-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("no temporary folder for sway");
  runtime_ = tmpl;
  // `mkdtemp` makes a folder that only its owner can enter, so when sway runs as nobody the folder
  // must belong to nobody.
  const bool root = ::geteuid() == 0;
  // sway refuses to keep root's rights; as root it runs as nobody, and lets root's clients
  // (this test) reach its XWayland.
  if (root && ::chown(runtime_.c_str(), kNobody, kNobody) != 0)
    throw std::runtime_error("could not hand the runtime folder to nobody");
  env_.runtime_dir = runtime_.string();
  env_.desktop = "sway";
  const fs::path displays = runtime_ / "displays";
  const fs::path config = runtime_ / "config";
  {
    // The inner block closes the stream, so the whole configuration is on disk before sway starts.
    // `xhost` runs before the report, which means root's clients are already admitted when the
    // display names are read.
    std::ofstream out(config);
    out << "xwayland enable\n" << extra_config << "\n"
        << "exec sh -c '" << (root ? "xhost +si:localuser:root >/dev/null 2>&1; " : "")
        << "echo \"$DISPLAY $WAYLAND_DISPLAY\" > " << displays.string() << ".part && mv "
        << displays.string() << ".part " << displays.string() << "'\n";
  }
  ::chmod(config.c_str(), 0644);
  std::vector<std::string> argv{"sway", "-c", config.string()};
  // setpriv replaces itself with sway, so `pid_` is sway's own pid in both cases.
  if (root)
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  // The wlroots variables ask for a headless output, no input devices and software rendering, so
  // neither a GPU nor a seat is needed. HOME points to the runtime folder, which the user sway
  // runs as can write to.
  pid_ = spawn_group(argv, {"XDG_RUNTIME_DIR=" + env_.runtime_dir, "HOME=" + runtime_.string(),
                            "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                            "WLR_RENDERER=pixman", "XDG_SESSION_TYPE=wayland",
                            "XDG_CURRENT_DESKTOP=sway"});
  std::tie(env_.x_display, env_.wayland_display, env_.x_authority) =
      await_displays(displays, pid_, "sway");
}

// The folder goes after the processes that could still write to it; the error code keeps a failed
// removal from throwing out of a destructor.
HeadlessSway::~HeadlessSway() {
  end_group(pid_);
  std::error_code ec;
  fs::remove_all(runtime_, ec);
}

// This session sets no bus address, so the process keeps the DBUS_SESSION_BUS_ADDRESS it had.
void HeadlessSway::enter() const {
  for (const auto& v : env_.variables()) {
    const auto eq = v.find('=');
    ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
  }
}

}  // namespace vellumark::testing
