#include "desktop/commands/dispatcher/reply.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellumark::app
