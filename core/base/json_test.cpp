#include "core/base/json.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

TEST(Json, StrictParseRefusesDuplicateKeysAtAnyDepth) {
  EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":{"a":2}})"));
  auto top = parse_json_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message, "duplicate field `a`");
  EXPECT_FALSE(parse_json_strict(R"({"x":[{"k":1,"k":1}]})"));
  EXPECT_FALSE(parse_json_strict("{bad json"));
}

TEST(Json, CompactDumpSurvivesInvalidUtf8) {
  Json j = {{"t", std::string("a\xff")}};
  EXPECT_EQ(dump_compact(j), "{\"t\":\"a\xEF\xBF\xBD\"}");
  EXPECT_FALSE(parse_json("{"));
}

}  // namespace
}  // namespace vellumark
