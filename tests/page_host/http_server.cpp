/*
 * Accepts loopback connections and turns the bytes of each into one parsed request for the
 * handler, then sends back a single response or an open event stream. Data flows from accept() to
 * start(), which reads and parses the head, then to read_body(), which hands the complete request
 * to the handler. Answers go the other way through a queue that write_next() drains. The
 * exchange's flags and queue have no lock: respond(), open_stream() and send_event() post their
 * work to the socket's executor, so the thread in run() is the one that touches them. Pending
 * operations hold a shared pointer to their exchange and so keep it alive.
 */
#include "tests/page_host/http_server.h"

#include <asio/ip/address_v4.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <cctype>
#include <charconv>

#include "core/base/url.h"

namespace vellumark::app {
namespace {

// The result is a view into the argument's own characters, so it lives no longer than they do.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // cast to unsigned first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) &&
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  return true;
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    default:
      return "Unknown";
  }
}

// A stream's length is not known when its head goes out, so Content-Length is left out and the end
// of the connection marks the end of the body.
std::string serialize(const HttpResponse& r, bool stream) {
  std::string out =
      "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason(r.status)) + "\r\n";
  for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
  if (!stream) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += r.body;
  return out;
}

HttpResponse plain(int status, std::string text) {
  return HttpResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

}  // namespace

std::string RequestHead::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  // Names are stored in lower case by parse_request_head(), so the lookup lowers its argument too.
  // A missing header and one with an empty value look the same to the caller.
  return it == headers.end() ? std::string() : it->second;
}

Result<RequestHead> parse_request_head(std::string_view text) {
  RequestHead head;
  const std::size_t first_end = text.find("\r\n");
  const std::string_view first = text.substr(0, first_end);
  const std::size_t a = first.find(' ');
  // For "GET /a?x=1 HTTP/1.1", a is 3 and b is 10, so the target is the 6 characters from 4 on.
  // With no first space, b takes over npos and the check below rejects the line, as it does a line
  // with a third space.
  const std::size_t b = a == std::string_view::npos ? a : first.find(' ', a + 1);
  if (b == std::string_view::npos || first.find(' ', b + 1) != std::string_view::npos)
    return fail("the request line is not \"METHOD TARGET VERSION\"");
  head.method = std::string(first.substr(0, a));
  head.target = std::string(first.substr(a + 1, b - a - 1));
  const std::string_view version = first.substr(b + 1);
  if (!is_token(head.method)) return fail("the method is not a token");
  if (head.target.empty() || head.target.front() != '/') return fail("the target is not a path");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail("not HTTP/1.x");
  const std::size_t q = head.target.find('?');
  head.path = head.target.substr(0, q);
  if (q != std::string::npos)
    for (auto& [name, value] : parse_form_urlencoded(std::string_view(head.target).substr(q + 1)))
      head.query[name] = value;

  std::string_view rest =
      first_end == std::string_view::npos ? std::string_view() : text.substr(first_end + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    // The name must be a token right up to the colon, so "Name : value" is refused, and so is a
    // continuation line that starts with a space.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
      return fail("a header line is not \"Name: value\"");
    const std::string name = lower(line.substr(0, colon));
    const std::string value(trim(line.substr(colon + 1)));
    auto [it, fresh] = head.headers.emplace(name, value);
    if (!fresh) it->second += ", " + value;
  }
  if (!head.header("transfer-encoding").empty()) return fail("bodies sent in chunks are not read");
  if (auto length = head.header("content-length"); !length.empty()) {
    const char* end = length.data() + length.size();
    // from_chars takes no sign for an unsigned type and reports a number too large for it, so "-1"
    // and an overflowing length both fail. A repeated header was joined to "5, 5" above; parsing
    // stops at the comma, ptr is not end, and that fails too.
    auto [ptr, ec] = std::from_chars(length.data(), end, head.content_length);
    if (ec != std::errc() || ptr != end) return fail("Content-Length is not a number");
  }
  return head;
}

HttpExchange::HttpExchange(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

void HttpExchange::start(std::function<void(HttpRequest, std::shared_ptr<HttpExchange>)> handler) {
  handler_ = std::move(handler);
  // Needs the exchange to be owned by a shared_ptr already; the copy in the callback keeps it
  // alive while the read is pending.
  auto self = shared_from_this();
  asio::async_read_until(
      socket_, asio::dynamic_buffer(buffer_, kLargestRequestHead), "\r\n\r\n",
      [self](std::error_code ec, std::size_t head_end) {
        if (ec) {
          // Too long a head, or the client went before sending one.
          if (ec == asio::error::not_found) self->respond(plain(413, "request head too large"));
          return;
        }
        // head_end counts the four bytes of the blank-line delimiter, which the parser does not
        // want: an 18-byte "GET / HTTP/1.1" head is passed on as 14 characters.
        auto head = parse_request_head(std::string_view(self->buffer_).substr(0, head_end - 4));
        if (!head) {
          self->respond(plain(400, head.error().message));
          return;
        }
        // Checked before any more is read, so an oversized body is refused on its declared length
        // alone.
        if (head->content_length > kLargestRequestBody) {
          self->respond(plain(413, "request body too large"));
          return;
        }
        self->request_.head = std::move(*head);
        // The read may have gone past the delimiter; what stays in the buffer is the start of the
        // body, and its size is what read_body() counts as already there.
        self->buffer_.erase(0, head_end);
        self->read_body(self->buffer_.size());
      });
}

void HttpExchange::read_body(std::size_t have) {
  const std::size_t want = request_.head.content_length;
  if (have >= want) {
    request_.body = buffer_.substr(0, want);
    buffer_.clear();
    handler_(std::move(request_), shared_from_this());
    return;
  }
  auto self = shared_from_this();
  // Appends to the buffer just the missing bytes: with 10 wanted and 4 present it reads 6, then
  // the second pass finds all 10 and calls the handler. If the client goes first, the handler is
  // not called.
  asio::async_read(socket_, asio::dynamic_buffer(buffer_), asio::transfer_exactly(want - have),
                   [self](std::error_code ec, std::size_t) {
                     if (!ec) self->read_body(self->buffer_.size());
                   });
}

void HttpExchange::respond(HttpResponse response) {
  auto self = shared_from_this();
  asio::post(socket_.get_executor(), [self, r = std::move(response)] {
    if (self->answered_ || self->closed_) return;
    self->answered_ = true;
    // Lets write_next() close the socket once the queue is empty, so the response is written out
    // in full first.
    self->closing_ = true;
    self->queue_.push_back(serialize(r, false));
    self->write_next();
  });
}

void HttpExchange::open_stream(std::function<void()> on_close) {
  auto self = shared_from_this();
  asio::post(socket_.get_executor(), [self, on_close = std::move(on_close)]() mutable {
    // On this early return on_close is discarded without being run.
    if (self->answered_ || self->closed_) return;
    self->answered_ = true;
    self->streaming_ = true;
    self->on_close_ = std::move(on_close);
    HttpResponse head{200,
                      {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}},
                      // A comment first, so the browser sees the stream open at once.
                      ": open\n\n"};
    self->queue_.push_back(serialize(head, true));
    self->write_next();
    self->watch_for_close();
  });
}

void HttpExchange::send_event(std::string line) {
  auto self = shared_from_this();
  asio::post(socket_.get_executor(), [self, line = std::move(line)] {
    // Events posted before the stream was opened are dropped, not kept for later.
    if (!self->streaming_ || self->closed_) return;
    self->queue_.push_back("data: " + line + "\n\n");
    self->write_next();
  });
}

void HttpExchange::write_next() {
  // One write at a time: overlapping async_write calls on a socket could mix their bytes. Text
  // queued meanwhile is picked up when the running write completes.
  if (writing_ || closed_) return;
  if (queue_.empty()) {
    if (closing_) {
      std::error_code ignored;
      socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
      closed_ = true;
    }
    return;
  }
  writing_ = true;
  auto self = shared_from_this();
  // The text must outlive the asynchronous write, so the callback shares ownership of it.
  auto data = std::make_shared<std::string>(std::move(queue_.front()));
  queue_.erase(queue_.begin());
  asio::async_write(socket_, asio::buffer(*data), [self, data](std::error_code ec, std::size_t) {
    self->writing_ = false;
    if (ec) {
      self->closed_ = true;
      // Both a failed write and the ended read in watch_for_close() can notice that the client
      // went; taking the callback out of the member makes it run once.
      if (self->on_close_) std::exchange(self->on_close_, nullptr)();
      return;
    }
    self->write_next();
  });
}

// A stream's client sends nothing more: a read that ends means it went.
void HttpExchange::watch_for_close() {
  auto self = shared_from_this();
  auto sink = std::make_shared<std::array<char, 256>>();
  socket_.async_read_some(asio::buffer(*sink), [self, sink](std::error_code ec, std::size_t) {
    if (!ec) {
      self->watch_for_close();
      return;
    }
    self->closed_ = true;
    std::error_code ignored;
    self->socket_.close(ignored);
    if (self->on_close_) std::exchange(self->on_close_, nullptr)();
  });
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(Handler handler) {
  std::unique_ptr<HttpServer> server(new HttpServer());
  server->handler_ = std::move(handler);
  std::error_code ec;
  auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(server->io_);
  // Port 0 lets the system pick a free port, which is read back from the acceptor after binding.
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("could not listen on 127.0.0.1: " + ec.message());
  server->port_ = acceptor->local_endpoint().port();
  server->acceptor_ = std::move(acceptor);
  server->accept();
  return server;
}

HttpServer::~HttpServer() {
  stop();
}

void HttpServer::accept() {
  acceptor_->async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (ec) return;  // the acceptor was closed
    std::make_shared<HttpExchange>(std::move(socket))->start(handler_);
    accept();
  });
}

void HttpServer::run() {
  // Without the guard, run() would return as soon as no work was pending.
  auto guard = asio::make_work_guard(io_);
  io_.run();
}

void HttpServer::stop() {
  // Handlers still queued are not run, and the context stays stopped, so a later run() returns at
  // once.
  io_.stop();
}

void HttpServer::post(std::function<void()> task) {
  asio::post(io_, std::move(task));
}

}  // namespace vellumark::app
