#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the page test host: one request per connection
// (every answer closes it, so no request ever waits behind another), answered now or later
// from any thread, and event streams that stay open until the browser goes. Standalone
// Asio, one thread: run() serves until stop().

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vellumark::app {

// A request's first line and headers, as the client wrote them.
struct RequestHead {
  std::string method;
  std::string target;                        // "/path?query"
  std::string path;                          // the target up to "?", as written
  std::map<std::string, std::string> query;  // URL form parameters, decoded; last one wins
  std::map<std::string, std::string>
      headers;  // names in lower case; a repeated one is joined by ", "
  std::size_t content_length = 0;

  // The header's value, or the empty text.
  std::string header(std::string_view name) const;
};

// The head up to (not including) the blank line that ends it. Fails on anything that is not
// an HTTP/1.x request head: a malformed first line, a header without a colon, a
// Content-Length that is not a number, a body sent in chunks.
Result<RequestHead> parse_request_head(std::string_view text);

inline constexpr std::size_t kLargestRequestHead = 64 * 1024;
inline constexpr std::size_t kLargestRequestBody = 16 * 1024 * 1024;

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpRequest {
  RequestHead head;
  std::string body;
};

// One connection's exchange. Every member may be called from any thread; each is carried
// out on the server's thread. A second answer, or one after the client went, is dropped.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
 public:
  explicit HttpExchange(asio::ip::tcp::socket socket);

  // Answers and closes the connection.
  void respond(HttpResponse response);
  // Answers with a stream of server-sent events that stays open; `on_close` runs on the
  // server's thread once the client has gone.
  void open_stream(std::function<void()> on_close);
  // One event of the stream ("data: <line>"); the line must hold no line break.
  void send_event(std::string line);

  // The server's side, on its thread.
  void start(std::function<void(HttpRequest, std::shared_ptr<HttpExchange>)> handler);

 private:
  void read_body(std::size_t have);
  void write_next();
  void watch_for_close();

  asio::ip::tcp::socket socket_;
  std::string buffer_;
  HttpRequest request_;
  std::function<void(HttpRequest, std::shared_ptr<HttpExchange>)> handler_;
  std::vector<std::string> queue_;
  bool writing_ = false;
  bool answered_ = false;
  bool streaming_ = false;
  bool closing_ = false;
  bool closed_ = false;
  std::function<void()> on_close_;
};

class HttpServer {
 public:
  using Handler = std::function<void(HttpRequest request, std::shared_ptr<HttpExchange> exchange)>;

  // Listens on 127.0.0.1 at a free port.
  static Result<std::unique_ptr<HttpServer>> listen(Handler handler);
  ~HttpServer();

  std::uint16_t port() const { return port_; }
  // Serves on the calling thread until stop().
  void run();
  // Any thread.
  void stop();
  // Runs `task` on the server's thread.
  void post(std::function<void()> task);

 private:
  HttpServer() = default;
  void accept();

  asio::io_context io_;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  Handler handler_;
  std::uint16_t port_ = 0;
};

}  // namespace vellumark::app
