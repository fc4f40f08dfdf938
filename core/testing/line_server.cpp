#include "core/testing/line_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace vellumark::testing {
namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

LineServer::LineServer(std::filesystem::path socket_path, Answer answer)
    : path_(std::move(socket_path)), answer_(std::move(answer)) {
  std::filesystem::create_directories(path_.parent_path());
  std::filesystem::remove(path_);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path_.string();
  if (text.size() >= sizeof address.sun_path) die("socket path too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) die("socket");
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
  if (::listen(listener_, 64) != 0) die("listen");
  if (::pipe2(wake_, O_CLOEXEC) != 0) die("pipe");
  thread_ = std::thread([this] { serve(); });
}

LineServer::~LineServer() {
  char stop = 's';
  (void)::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

void LineServer::serve() {
  std::map<int, std::string> clients;  // descriptor -> bytes of an unfinished line
  for (;;) {
    std::vector<pollfd> polled{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& [fd, partial] : clients) polled.push_back({fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled[0].revents) {
      char command = 0;
      if (::read(wake_[0], &command, 1) == 1 && command == 'd') {
        for (const auto& [fd, partial] : clients) ::close(fd);
        clients.clear();
        std::lock_guard lock(mutex_);
        drop_ = false;
        changed_.notify_all();
        continue;
      }
      for (const auto& [fd, partial] : clients) ::close(fd);
      return;
    }
    if (polled[1].revents & POLLIN) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        clients[fd];
        std::lock_guard lock(mutex_);
        ++connections_;
        changed_.notify_all();
      }
    }
    for (std::size_t i = 2; i < polled.size(); ++i) {
      if (!polled[i].revents) continue;
      int fd = polled[i].fd;
      char buffer[8192];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      std::string& partial = clients[fd];
      partial.append(buffer, static_cast<std::size_t>(n));
      bool hung_up = false;
      for (std::size_t lf; !hung_up && (lf = partial.find('\n')) != std::string::npos;) {
        std::string line = partial.substr(0, lf);
        partial.erase(0, lf + 1);
        std::optional<std::string> reply = answer_(line);
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
          changed_.notify_all();
        }
        if (reply && *reply == kHangUp) {
          hung_up = true;
        } else if (reply) {
          std::string out = *reply + "\n";
          (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
      }
      if (hung_up) {
        ::close(fd);
        clients.erase(fd);
      }
    }
  }
}

std::vector<std::string> LineServer::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t LineServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool LineServer::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
}

bool LineServer::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

void LineServer::drop_connections() {
  {
    std::lock_guard lock(mutex_);
    drop_ = true;
  }
  char command = 'd';
  (void)::write(wake_[1], &command, 1);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !drop_; });
}

std::optional<std::string> answer_like_the_app(const std::string& line) {
  if (line.find(R"("type":"hello")") != std::string::npos ||
      line.find(R"("type":"status_request")") != std::string::npos) {
    return R"({"type":"status","capturing":true,"send_selection":false,"reason":null,"protocol":1})";
  }
  return R"({"type":"ack"})";
}

}  // namespace vellumark::testing
