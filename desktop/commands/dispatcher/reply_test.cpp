// The reply's own writer against the library's: the same bytes for every kind of value,
// and a text that is not UTF-8 rejected with the library's message.
#include "desktop/commands/dispatcher/reply.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumark::app {
namespace {

TEST(ReplyTest, WritesEveryValueAsTheLibraryDoes) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  OrderedJson nested = OrderedJson::object();
  nested["z"] = OrderedJson::array({1, -2, 3.5, 0.1, 1e300, -0.0, true, false, nullptr});
  nested["a"] = OrderedJson::object();
  nested["e"] = OrderedJson::array();
  nested["\"key\\\n"] = "v";
  const OrderedJson values[] = {
      nullptr,
      true,
      0,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.8500000238418579,
      std::numeric_limits<double>::quiet_NaN(),
      "",
      "plain words long enough to take the eight-byte steps",
      controls + "\x7f after the controls",
      "quote\" and backslash\\ at the ends of steps\"\"\"\"\"\"\"\\",
      "caf\xc3\xa9, \xe2\x82\xac, \xf0\x9f\x98\x80 and \xef\xbf\xbd",
      nested,
      OrderedJson::array({nested, OrderedJson::array({OrderedJson::array()})}),
  };
  for (const OrderedJson& v : values) {
    const PageReply r = success(v);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, v.dump());
  }
}

TEST(ReplyTest, ATextThatIsNotUtf8IsRejectedWithTheLibrarysMessage) {
  const std::pair<OrderedJson, std::string> cases[] = {
      {OrderedJson("abcdefgh\xff"), "invalid UTF-8 byte at index 8: 0xFF"},
      {OrderedJson::array({"ok", "\xc3"}), "incomplete UTF-8 string; last byte: 0xC3"},
      {OrderedJson{{"path", "/a\xed\xa0\x80"}}, "invalid UTF-8 byte at index 3: 0xA0"},
  };
  for (const auto& [value, message] : cases) {
    const PageReply r = success(value);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.json.find(message), std::string::npos) << r.json;
  }
  OrderedJson bad_key = OrderedJson::object();
  bad_key["k\xff"] = 1;
  EXPECT_FALSE(success(bad_key).ok);
}

}  // namespace
}  // namespace vellumark::app
