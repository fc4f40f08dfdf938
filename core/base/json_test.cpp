/*
 * Checks JSON reading and writing at the edges: repeated keys, bytes that are not UTF-8, and very
 * deep nesting. The depth test sends one table of texts, built mostly by `nested`, through three
 * readers, so they must agree both on what is refused and on the message.
 */
#include "core/base/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace vellumark {
namespace {

TEST(Json, StrictParseRefusesDuplicateKeysAtAnyDepth) {
  // The same key in an outer and an inner object is no duplicate; a repeat counts within one
  // object.
  EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":{"a":2}})"));
  auto top = parse_json_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message, "duplicate field `a`");
  EXPECT_FALSE(parse_json_strict(R"({"x":[{"k":1,"k":1}]})"));
  EXPECT_FALSE(parse_json_strict("{bad json"));
}

TEST(Json, CompactDumpSurvivesInvalidUtf8) {
  Json j = {{"t", std::string("a\xff")}};
  // The lone byte 0xFF is written as EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(dump_compact(j), "{\"t\":\"a\xEF\xBF\xBD\"}");
  EXPECT_FALSE(parse_json("{"));
}

std::string nested(std::size_t levels, std::string_view open, std::string_view close,
                   std::string_view inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// Writing or converting a value recurses once per level: a text nested 100,000 levels deep
// would overflow the stack later, so every reader refuses it at once.
TEST(Json, EveryReaderRefusesTextsNestedDeeperThanTheLimit) {
  using Reader = std::function<bool(std::string_view, std::string*)>;
  // The readers return different result types; this wraps them to one signature, so that a single
  // loop can run them. `message` is written on failure alone.
  auto reader = [](auto parse) -> Reader {
    return [parse](std::string_view text, std::string* message) {
      auto parsed = parse(text);
      if (!parsed) *message = parsed.error().message;
      return parsed.has_value();
    };
  };
  const std::pair<const char*, Reader> readers[] = {
      {"parse_json", reader([](std::string_view t) { return parse_json(t); })},
      {"parse_ordered_json", reader([](std::string_view t) { return parse_ordered_json(t); })},
      {"parse_json_strict", reader([](std::string_view t) { return parse_json_strict(t); })},
  };
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // Levels are counted per bracket: "objects at the limit" is one outer object plus kMaxJsonDepth
  // - 1 inner ones, and the 100,000 repeats of `[{"a":` open 200,000 levels. In the last case, a
  // scan that took `\"` for the end of the string would count the 1000 braces after it and refuse
  // the text.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth, "[", "]"), true},
      {"objects at the limit", "{\"v\":" + nested(kMaxJsonDepth - 1, "{\"k\":", "}") + "}", true},
      {"arrays one past the limit", nested(kMaxJsonDepth + 1, "[", "]"), false},
      {"objects one past the limit", nested(kMaxJsonDepth + 1, "{\"k\":", "}"), false},
      {"a hundred thousand levels", nested(100'000, "[{\"a\":", "}]"), false},
      {"unclosed, very deep", std::string(100'000, '['), false},
      {"brackets inside strings do not count",
       nested(kMaxJsonDepth, "[", "]", "\"" + std::string(1000, '[') + "\""), true},
      {"an escaped quote does not end a string", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
  };
  for (const auto& [reader_name, read] : readers) {
    for (const Case& c : cases) {
      std::string message;
      EXPECT_EQ(read(c.text, &message), c.accepted) << reader_name << ": " << c.name;
      // The unclosed text is bad syntax too, yet it must be refused for its depth.
      if (!c.accepted)
        EXPECT_EQ(message, "JSON nested deeper than 256 levels") << reader_name << ": " << c.name;
    }
  }
}

}  // namespace
}  // namespace vellumark
