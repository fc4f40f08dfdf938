#pragma once
// A Unix-domain stream socket server for tests of the bridge socket's clients: it listens
// on a path, reads request lines from every connection and answers each with the text that
// `answer` returns for it (a line feed is added; no answer when it returns none; the
// connection is closed unanswered when it returns kHangUp). It records the lines it got, in
// the order they came, and serves on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vellumark::testing {

class LineServer {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& line)>;
  // The answer that closes the connection instead.
  static constexpr std::string_view kHangUp = "\x01hang up";

  // Binds and listens before returning, so a client may connect at once. Aborts the test
  // program when the socket cannot be made.
  LineServer(std::filesystem::path socket_path, Answer answer);
  // Stops serving, closes every connection and removes the socket file.
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // Every line received so far, without its line feed.
  std::vector<std::string> lines() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // Waits until at least `count` lines have come; false when `timeout` runs out first.
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until at least `count` connections have been accepted; false on time-out.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const;
  // Closes the connections open now; the server goes on accepting new ones.
  void drop_connections();

 private:
  void serve();

  std::filesystem::path path_;
  Answer answer_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t connections_ = 0;
  bool drop_ = false;
  std::thread thread_;
};

// The usual answer of the application: a status for hello and status requests, an ack for
// everything else.
std::optional<std::string> answer_like_the_app(const std::string& line);

}  // namespace vellumark::testing
