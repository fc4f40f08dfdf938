#include "core/base/json_compact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace vellumark {
namespace {

// What the value's own reading and writing give, or nothing where the reading fails.
std::optional<std::string> through_value(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return std::nullopt;
  return value->dump();
}

std::optional<std::string> compact(std::string_view text) {
  std::string out = "prefix";
  if (!append_compact_json(out, text)) {
    EXPECT_EQ(out, "prefix") << "a refused text left something behind: " << text;
    return std::nullopt;
  }
  EXPECT_TRUE(out.starts_with("prefix"));
  return out.substr(6);
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

TEST(JsonCompact, WritesWhatTheValueWouldWriteOrRefusesWhatItRefuses) {
  const std::vector<std::string> texts = {
      // Keys in order, out of order, repeated (the last one wins), at every depth.
      R"({"a":1,"b":2})",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"a":{"d":1,"c":[{"z":0,"y":1}]}})",
      R"({"B":1,"a":2,"é":3,"\u0000":4})",
      R"({})",
      R"([])",
      R"([[],{},[{}]])",
      // Spaces and line breaks go; scalars at the top.
      " { \"a\" : [ 1 , 2 ] , \"b\" : null }\n",
      "true",
      "false",
      "null",
      "0",
      "\"x\"",
      // Numbers as the value writes them.
      "[-0, 0.0, -0.0, 1.0, 1.50, 1e3, 1E-7, 0.1, 5e-324, 1e400, -1e400, 123456789012345678901234]",
      "[9223372036854775807, -9223372036854775808, 18446744073709551615, 18446744073709551616]",
      // Strings: escapes read and written again.
      R"(["\u00e9\/\b\f\n\r\t\"\\", "\ud83d\ude00", "\u001f\u007f", "plain"])",
      // Refused: not JSON, trailing text, bad escapes, broken UTF-8, a lone surrogate.
      "",
      " ",
      "{",
      "[1,]",
      R"({"a":1} x)",
      R"({"a" 1})",
      "\"\xff\"",
      R"("\ud800")",
      "[1] [2]",
      "{\"a\":\"\xc3\"}",
      "nul",
      "01",
      // The depth limit, at it and past it.
      nested(kMaxJsonDepth),
      nested(kMaxJsonDepth + 1),
  };
  for (const std::string& text : texts)
    EXPECT_EQ(compact(text), through_value(text)) << "text: " << text;
}

// Random values with their keys in random order, written with and without spaces: every
// text comes out as the value's own writer writes it.
TEST(JsonCompact, AgreesWithTheValueOnRandomTexts) {
  std::mt19937_64 rng(7);
  const std::vector<std::string> keys = {"a", "b", "ab", "B", "x_1", "é", "", "ocr_lines", "\t"};
  std::function<OrderedJson(int)> make = [&](int depth) -> OrderedJson {
    switch (rng() % (depth > 4 ? 5 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return rng() % 2 == 0;
      case 2:
        return static_cast<std::int64_t>(rng()) >> (rng() % 64);
      case 3:
        return std::ldexp(static_cast<double>(rng() % 100000) - 50000,
                          static_cast<int>(rng() % 40) - 20);
      case 4:
        return std::string("t\"\\\n") + keys[rng() % keys.size()];
      case 5: {
        OrderedJson a = OrderedJson::array();
        for (int i = static_cast<int>(rng() % 5); i > 0; --i) a.push_back(make(depth + 1));
        return a;
      }
      default: {
        OrderedJson o = OrderedJson::object();
        for (int i = static_cast<int>(rng() % 5); i > 0; --i)
          o[keys[rng() % keys.size()]] = make(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 3000; ++i) {
    const OrderedJson value = make(0);
    for (const std::string& text : {value.dump(), value.dump(1)})
      ASSERT_EQ(compact(text), through_value(text)) << "text: " << text;
  }
}

}  // namespace
}  // namespace vellumark
