/*
 * Starts a server or helper program and waits on a pipe for the one line that tells it is ready: a
 * display number, a bus address or the word "ready". The three classes share spawn_and_read_line
 * for starting and end for stopping, and a constructor returns only after the line has come, so
 * clients can connect at once.
 */
#include "core/testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vellumark::testing {

namespace {

// Starts `argv` with its standard output on a pipe and reads one line from it (the server's
// announcement of where it listens), waiting at most 20 seconds.
pid_t spawn_and_read_line(std::vector<std::string> argv, int output_fd_in_child,
                          std::string& line) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Keep the writing end clear of the descriptor it becomes in the child.
  const int high = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  ::close(fds[1]);
  fds[1] = high;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child a copy without close-on-exec, so this is the one pipe descriptor it
  // keeps; both original ends vanish at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], output_fd_in_child);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // When the announcement goes to descriptor 1, opening /dev/null there would replace the pipe.
  if (output_fd_in_child != 1)
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("could not start " + argv[0]);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::read(fds[0], &c, 1);
    // End of file means that no writer is left to finish the line, so there is no point in waiting
    // for the deadline.
    if (n <= 0) break;
    if (c == '\n') {
      ::close(fds[0]);
      return pid;
    }
    line.push_back(c);
  }
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  throw std::runtime_error(argv[0] + " did not start");
}

// A pid of 0 or -1 would make kill reach many processes instead of one, so both are refused.
// waitpid reaps the child and returns once it has gone.
void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

Xvfb::Xvfb() {
  std::string number;
  // -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
  pid_ = spawn_and_read_line({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                              "1024x768x24", "+extension", "MIT-SCREEN-SAVER"},
                             3, number);
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  end(pid_);
}

DbusDaemon::DbusDaemon() {
  pid_ = spawn_and_read_line({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, 1,
                             address_);
}

DbusDaemon::~DbusDaemon() {
  end(pid_);
}

// Each offer becomes two arguments, the target and a file with its bytes. The files are named 0, 1
// and so on, so a target with a slash, such as text/html, never becomes part of a path.
ClipboardOwner::ClipboardOwner(const std::string& helper, const std::vector<Offer>& offers) {
  std::vector<std::string> argv{helper};
  int n = 0;
  for (const auto& [target, bytes] : offers) {
    const auto file = files_.path() / std::to_string(n++);
    write_file(file, bytes);
    argv.push_back(target);
    argv.push_back(file.string());
  }
  std::string line;
  pid_ = spawn_and_read_line(argv, 1, line);
  if (line != "ready") throw std::runtime_error("the clipboard owner did not take the clipboard");
}

ClipboardOwner::~ClipboardOwner() {
  end(pid_);
}

}  // namespace vellumark::testing
