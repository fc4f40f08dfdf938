#include "core/text/pdf_extraction.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/log.h"

extern char** environ;

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far more than the reader ever writes (its text is cut after `enough_chars` characters):
// a reader that writes more is not the program this file expects, and is stopped.
std::size_t output_cap(const PdfLimits& limits) {
  return limits.enough_chars * 8 + (1u << 16);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts the reader with its standard output on `out`, standard input and error on
// /dev/null, no other descriptor of this process, and default signal handling.
Result<pid_t> spawn_reader(const fs::path& program, const std::vector<std::string>& args, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> owned = args;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, name.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("could not start " + name, Error(std::strerror(rc)));
  return pid;
}

// Waits for the process to end until `deadline`; kills it then. Returns its wait status and
// whether it had to be killed.
std::pair<int, bool> reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return {status, false};
    if (done < 0 && errno != EINTR) return {0, true};
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {status, true};
}

std::string how_it_ended(int status, bool killed, bool too_much) {
  if (too_much) return "it wrote more than a reader would";
  if (killed) return "deadline";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

Result<fs::path> pdf_reader_program() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path() / kPdfReaderName);
#ifdef VELLUMARK_PDF_READER_BUILD_PATH
  candidates.emplace_back(VELLUMARK_PDF_READER_BUILD_PATH);
#endif
  std::string looked;
  for (const fs::path& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) return path;
    looked += (looked.empty() ? "" : ", ") + path.string();
  }
  return fail("the PDF reader program was not found", Error("looked at " + looked));
}

Result<PdfReading> read_pdf_isolated(const fs::path& path, const PdfLimits& limits) {
  auto program = pdf_reader_program();
  if (!program) return fail(program.error());

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return fail("could not make a pipe", Error(std::strerror(errno)));
  Fd from_reader(fds[0]);
  Fd to_parent(fds[1]);
  const Clock::time_point deadline = Clock::now() + limits.deadline;
  auto pid = spawn_reader(*program,
                          {std::to_string(limits.cpu.count()), std::to_string(limits.memory_bytes),
                           std::to_string(limits.enough_chars), path.string()},
                          to_parent.get());
  to_parent.reset();
  if (!pid) return fail(pid.error());

  std::string out;
  bool too_much = false;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd waiting{from_reader.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(from_reader.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the reader closed its output
    out.append(buffer.data(), static_cast<size_t>(n));
    if (out.size() > output_cap(limits)) {
      too_much = true;
      break;
    }
  }
  from_reader.reset();
  auto [status, killed] = reap(*pid, too_much ? Clock::now() : deadline);

  PdfReading reading;
  if (!killed && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (!out.empty()) reading.text = std::move(out);
  } else if (!killed && WIFEXITED(status) && WEXITSTATUS(status) == kPdfReaderNoText) {
    // An ordinary document without text: damaged, not a PDF, or locked by a password.
  } else {
    reading.stopped = true;
    logger("vellumark_core::extract")
        ->warn("PDF reader stopped ({}); the document is left without text",
               how_it_ended(status, killed, too_much));
  }
  return reading;
}

}  // namespace vellumark
