#include "desktop/commands/dispatcher/reply.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vellumark::app {
namespace {

// A text reply is written byte for byte as the JSON writer writes it, whether it takes the
// short road of plain ASCII or needs escaping; text that is not UTF-8 rejects the call.
TEST(Reply, TextsAreWrittenAsTheJsonWriterWritesThem) {
  const std::string texts[] = {
      "",
      "data:image/png;base64,iVBORw0KGgo+/=",
      "a \"quoted\" word",
      "back\\slash",
      "line\nbreak\ttab",
      std::string("nul\0byte", 8),
      "delete \x7f stays",
      "caf\xC3\xA9 and \xE2\x80\x94 dash",
      "/a/path with spaces.pdf",
  };
  for (const auto& text : texts) {
    const PageReply reply = success(OrderedJson(text));
    EXPECT_TRUE(reply.ok) << text;
    EXPECT_EQ(reply.json, OrderedJson(text).dump()) << text;
  }
  const PageReply broken = success(OrderedJson(std::string("bad \xFF byte")));
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(success(OrderedJson::array({"a", 1})).json, R"(["a",1])");
}

// Records, lists, numbers and texts with every escape, nested, byte for byte as the library.
TEST(Reply, EveryKindOfValueIsWrittenAsTheJsonWriterWritesIt) {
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
      controls + "\x7f after the controls, long enough for eight-byte steps",
      "quote\" and backslash\\ at the ends of steps\"\"\"\"\"\"\"\\",
      "\xf0\x9f\x98\x80 and \xef\xbf\xbd",
      nested,
      OrderedJson::array({nested, OrderedJson::array({OrderedJson::array()})}),
  };
  for (const OrderedJson& v : values) {
    const PageReply r = success(v);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, v.dump());
  }
}

TEST(Reply, ATextThatIsNotUtf8AnywhereIsRejectedWithTheWritersMessage) {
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
