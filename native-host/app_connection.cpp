/*
 * Connects to the application over a Unix socket, sends it requests as lines and waits for its
 * replies. open_connection starts a detached thread that reads lines, parses them and passes the
 * replies through a channel to send_and_wait. The connection and the thread share the socket and
 * the `dead` flag, so either can end first. Dropping the connection shuts the socket down, which
 * wakes the thread. When the thread ends, it sets the flag and then closes the channel, which
 * wakes a waiting caller.
 */
#include "native-host/app_connection.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "native-host/utf8.h"

namespace vellumark::host {
namespace {

constexpr std::size_t kReadBuffer = 8'192;
// No reply comes near this; a longer line is skipped without being held whole.
constexpr std::size_t kMaxReplyLine = 1'048'576;

std::string system_reason(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Reads lines from a socket through one buffer of kReadBuffer bytes.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  enum class Outcome { line, end, failed };

  // The next line with its line feed (or what came before the end of the stream). Lines
  // longer than kMaxReplyLine come back as `too_long` set and their bytes dropped.
  Outcome next(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    for (;;) {
      // The buffer is refilled once it is used up. Bytes after a line feed stay for the next call,
      // as one read can bring several lines.
      if (start_ == end_) {
        ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Outcome::failed;
        // An unfinished last line is handed out first, and the call after it reports the end.
        if (n == 0) return line.empty() && !too_long ? Outcome::end : Outcome::line;
        start_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char* from = buffer_ + start_;
      const void* lf = std::memchr(from, '\n', end_ - start_);
      std::size_t take = lf ? static_cast<const char*>(lf) - from + 1 : end_ - start_;
      if (!too_long && line.size() + take <= kMaxReplyLine) {
        line.append(from, take);
      } else {
        // Later pieces of this line are dropped as well, up to its line feed, so the reader is in
        // step again at the next line.
        too_long = true;
        line.clear();
      }
      start_ += take;
      if (lf) return Outcome::line;
    }
  }

 private:
  int fd_;
  char buffer_[kReadBuffer];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// A send may take part of the bytes, so the rest is sent again until nothing is left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a closed peer is a write error, not a signal that ends the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<UniqueFd, std::string> connect_to_app(const std::string& path) {
  sockaddr_un address{};
  // The system would end the path at the zero byte, or on Linux read a leading one as an abstract
  // name, and so reach another socket than the one named.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected("the socket path holds a zero byte");
  }
  // Has to come before the copy, since sun_path is an array of fixed size.
  if (path.size() > kMaxSocketPathBytes) {
    return std::unexpected("the socket path is longer than 104 bytes");
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(system_reason("socket"));
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) break;
    if (errno == EINTR) continue;
    return std::unexpected(system_reason("connect " + path));
  }
  return fd;
}

AppConnection::AppConnection(Receiver<AppReply> replies, std::shared_ptr<const UniqueFd> socket,
                             std::shared_ptr<std::atomic<bool>> dead)
    : replies(std::move(replies)), socket(std::move(socket)), dead(std::move(dead)) {}

AppConnection& AppConnection::operator=(AppConnection&& other) noexcept {
  if (this != &other) {
    // Takes over the old members, and its destructor shuts the old socket down at the end of this
    // block, which ends the old reader thread. `other` is left without a socket, so its own
    // destructor does nothing.
    AppConnection dropped(std::move(*this));
    replies = std::move(other.replies);
    socket = std::move(other.socket);
    dead = std::move(other.dead);
  }
  return *this;
}

AppConnection::~AppConnection() {
  // Shutting down, not closing: the reader thread may be blocked on this descriptor and shares its
  // ownership. The shutdown ends its recv, and the descriptor stays valid until the last owner
  // lets go.
  if (socket) ::shutdown(socket->get(), SHUT_RDWR);
}

std::expected<AppConnection, std::string> open_connection(UniqueFd socket) {
  auto [sender, receiver] = make_channel<AppReply>();
  AppConnection connection(std::move(receiver), std::make_shared<const UniqueFd>(std::move(socket)),
                           std::make_shared<std::atomic<bool>>(false));
  try {
    // The thread gets its own shares of the socket and the flag, so it may outlive the connection.
    // If it cannot be started, `connection` is destroyed on return and shuts the socket down.
    std::thread(read_app_replies, connection.socket, std::move(sender), connection.dead).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("start the socket reader: ") + e.what());
  }
  return connection;
}

void read_app_replies(std::shared_ptr<const UniqueFd> socket, Sender<AppReply> replies,
                      std::shared_ptr<std::atomic<bool>> dead) {
  {
    LineReader reader(socket->get());
    std::string line;
    bool too_long = false;
    while (reader.next(line, too_long) == LineReader::Outcome::line) {
      // A line that is too long or does not parse is skipped, whereas invalid UTF-8 or a receiver
      // that has gone ends the reading.
      if (too_long) continue;
      if (!is_valid_utf8(line)) break;
      auto reply = parse_app_reply(line);
      if (!reply) continue;
      if (!replies.send(std::move(*reply))) break;
    }
  }
  dead->store(true);
  replies.reset();  // after `dead`: a waiter that sees the channel close finds it set
  socket.reset();
}

std::expected<AppReply, SendFailure> send_and_wait(AppConnection& connection, std::string_view line,
                                                   std::chrono::steady_clock::duration timeout) {
  if (connection.dead->load()) return std::unexpected(SendFailure::not_sent);
  std::string request(line);
  request += '\n';
  // The line feed goes last, so a write that fails part-way has not delivered a complete request.
  if (!write_all(connection.socket->get(), request)) return std::unexpected(SendFailure::not_sent);
  AppReply reply;
  switch (connection.replies.receive_for(timeout, reply)) {
    case ReceiveStatus::item:
      return reply;
    case ReceiveStatus::timeout:
      return std::unexpected(SendFailure::no_reply);
    case ReceiveStatus::closed:
      break;
  }
  // The request was written in full, but the reader ended before a reply came, so unlike not_sent
  // this does not tell whether the application acted on it.
  return std::unexpected(SendFailure::closed);
}

}  // namespace vellumark::host
