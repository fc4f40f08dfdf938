// The page host's reading of request heads: what a browser sends is read whole, anything
// else is refused rather than guessed at (the host decides on Host, Origin and the token
// from what it reads here).
#include "tests/page_host/http_server.h"

#include <gtest/gtest.h>

namespace vellumark::app {
namespace {

TEST(RequestHead, ReadsWhatABrowserSends) {
  auto head = parse_request_head(
      "POST /__invoke?token=a%2Bb&window=main&window=quick HTTP/1.1\r\n"
      "Host: 127.0.0.1:4000\r\n"
      "X-Vellumark-Token:  abc \r\n"
      "Accept: text/html\r\n"
      "accept: */*\r\n"
      "Content-Length: 17");
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->path, "/__invoke");
  EXPECT_EQ(head->query.at("token"), "a+b");
  EXPECT_EQ(head->query.at("window"), "quick");  // the last one wins
  EXPECT_EQ(head->header("HOST"), "127.0.0.1:4000");
  EXPECT_EQ(head->header("x-vellumark-token"), "abc");
  EXPECT_EQ(head->header("accept"), "text/html, */*");
  EXPECT_EQ(head->header("origin"), "");
  EXPECT_EQ(head->content_length, 17u);
}

TEST(RequestHead, RefusesWhatIsNoRequestOfOurs) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"no version", "GET /index.html"},
      {"a space too many", "GET /a b HTTP/1.1"},
      {"another protocol", "GET / HTTP/2.0"},
      {"an absolute target", "GET http://127.0.0.1/ HTTP/1.1"},
      {"a method with a slash", "GE/T / HTTP/1.1"},
      {"a header without a colon", "GET / HTTP/1.1\r\nHost 127.0.0.1"},
      {"a header name with a space", "GET / HTTP/1.1\r\nX Token: a"},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 12a"},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1"},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2"},
      {"a body in chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_request_head(c.text)) << c.what;
}

}  // namespace
}  // namespace vellumark::app
