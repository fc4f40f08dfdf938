#include "core/text/pdf_extraction.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/program_layout.h"

extern char** environ;

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a reader's wait looks at the stop flag.
constexpr std::chrono::milliseconds kStopPoll{20};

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

bool stop_asked(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Starts the reader with its standard output on `out`, standard input on `in` (or
// /dev/null), standard error on /dev/null, no other descriptor of this process, and
// default signal handling.
Result<pid_t> spawn_reader(const fs::path& program, const std::vector<std::string>& args, int in,
                           int out) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (in >= 0)
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  else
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

// Waits for the process to end until `deadline` or a stop; kills it then. Returns its wait
// status and whether it had to be killed.
std::pair<int, bool> reap(pid_t pid, Clock::time_point deadline, const std::atomic<bool>* stop) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return {status, false};
    if (done < 0 && errno != EINTR) return {0, true};
    if (Clock::now() >= deadline || stop_asked(stop)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {status, true};
}

std::string how_it_ended(int status, bool killed, bool too_much) {
  if (too_much) return "it wrote more than a reader would";
  if (killed) return "deadline or stop";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// One run of the reader to its end.
struct ReaderRun {
  int status = 0;
  bool killed = false;    // at the deadline, at a stop, or for writing too much
  bool too_much = false;  // `take` refused what it wrote
  bool finished() const { return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool gave_nothing() const {
    return !killed && WIFEXITED(status) && WEXITSTATUS(status) == kPdfReaderNoText;
  }
};

// Runs the reader with `args` and standard input `in` (-1: none), handing what it writes to
// `take` as it comes; `take` returns false to have it stopped. Ends by the deadline and at
// a stop.
Result<ReaderRun> run_reader(const std::vector<std::string>& args, int in,
                             Clock::time_point deadline, const std::atomic<bool>* stop,
                             const std::function<bool(std::string_view)>& take) {
  auto program = pdf_reader_program();
  if (!program) return fail(program.error());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return fail("could not make a pipe", Error(std::strerror(errno)));
  Fd from_reader(fds[0]);
  Fd to_parent(fds[1]);
  auto pid = spawn_reader(*program, args, in, to_parent.get());
  to_parent.reset();
  if (!pid) return fail(pid.error());

  ReaderRun run;
  std::array<char, 1 << 16> buffer;
  while (!stop_asked(stop)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd waiting{from_reader.get(), POLLIN, 0};
    const int ready =
        ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, kStopPoll.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    const ssize_t n = ::read(from_reader.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the reader closed its output
    if (!take(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      run.too_much = true;
      break;
    }
  }
  from_reader.reset();
  std::tie(run.status, run.killed) = reap(*pid, run.too_much ? Clock::now() : deadline, stop);
  run.killed = run.killed || run.too_much;
  return run;
}

void log_stopped(const ReaderRun& run) {
  logger("vellumark_core::extract")
      ->warn("PDF reader stopped ({}); the document is left without text",
             how_it_ended(run.status, run.killed, run.too_much));
}

// A memory file holding `bytes`, read from its start: the reader's standard input.
Result<int> memory_file_of(std::string_view bytes) {
  const int fd = ::memfd_create("vellumark-pdf", MFD_CLOEXEC);
  if (fd < 0) return fail("could not make a memory file", Error(std::strerror(errno)));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return fail("could not fill a memory file", Error(std::strerror(error)));
    }
    written += static_cast<size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("could not rewind a memory file", Error(std::strerror(error)));
  }
  return fd;
}

}  // namespace

Result<fs::path> pdf_reader_program() {
  // Installed, the reader is among the helper programs; otherwise beside the executable,
  // or where the build tree put it (never for an installed program).
  std::vector<fs::path> candidates;
  const auto layout = running_program_layout();
  if (layout) candidates.push_back(layout->helpers / kPdfReaderName);
#ifdef VELLUMARK_PDF_READER_BUILD_PATH
  if (!layout || !layout->installed) candidates.emplace_back(VELLUMARK_PDF_READER_BUILD_PATH);
#endif
  std::string looked;
  for (const fs::path& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) return path;
    looked += (looked.empty() ? "" : ", ") + path.string();
  }
  return fail("the PDF reader program was not found", Error("looked at " + looked));
}

Result<PdfReading> read_pdf_isolated(const fs::path& path, const PdfLimits& limits) {
  std::string out;
  const std::size_t cap = output_cap(limits);
  auto run = run_reader({std::to_string(limits.cpu.count()), std::to_string(limits.memory_bytes),
                         std::to_string(limits.enough_chars), path.string()},
                        -1, Clock::now() + limits.deadline, nullptr, [&](std::string_view part) {
                          out.append(part);
                          return out.size() <= cap;
                        });
  if (!run) return fail(run.error());
  PdfReading reading;
  if (run->finished()) {
    if (!out.empty()) reading.text = std::move(out);
  } else if (!run->gave_nothing()) {
    // Not an ordinary document without text (damaged, not a PDF, or locked by a password).
    reading.stopped = true;
    log_stopped(*run);
  }
  return reading;
}

PdfLimits page_reading_limits(std::size_t pages) {
  // A page of an ordinary document takes milliseconds; a second of CPU time per page on
  // top of the base, and twice that of waiting, leave room for a slow machine without
  // letting a hostile document run for hours.
  const auto per_page = static_cast<long long>(std::min<std::size_t>(pages, 3600));
  PdfLimits limits;
  limits.cpu = std::chrono::seconds(8 + per_page);
  limits.deadline = std::chrono::milliseconds(10'000 + 2'000 * per_page);
  return limits;
}

Result<PdfPageLengths> read_pdf_page_lengths(std::string_view bytes, std::size_t cap,
                                             const PdfLimits& limits,
                                             const std::atomic<bool>* stop) {
  auto input = memory_file_of(bytes);
  if (!input) return fail(input.error());
  Fd in(*input);
  // The reader maps the document, which takes address space of its own: the limit is for
  // what it builds beside it, whatever the size of the scan.
  const std::size_t memory = limits.memory_bytes + bytes.size();
  PdfPageLengths pages;
  std::string line;
  auto run = run_reader(
      {"--page-lengths", std::to_string(limits.cpu.count()), std::to_string(memory),
       std::to_string(cap)},
      in.get(), Clock::now() + limits.deadline, stop, [&](std::string_view part) {
        for (char c : part) {
          if (c != '\n') {
            line += c;
            if (line.size() > 20) return false;
            continue;
          }
          std::size_t length = 0;
          auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), length);
          if (ec != std::errc() || end != line.data() + line.size() || length > cap) return false;
          pages.lengths.push_back(length);
          line.clear();
        }
        return true;
      });
  if (!run) return fail(run.error());
  if (run->gave_nothing()) {
    pages.lengths.clear();
  } else if (!run->finished()) {
    pages.stopped = true;
    if (!stop_asked(stop)) log_stopped(*run);
  }
  return pages;
}

}  // namespace vellumark
