/*
 * Pins down how argument texts are decoded, down to the exact rejection wording. A helper runs a
 * text through the splitter and decode_arg and flattens the outcome to one string, so accepted
 * values and errors are compared in the same way. The tests go from single types and their limits
 * to how malformed, repeated and deeply nested input is treated, and end with the splitter on its
 * own.
 */
#include "desktop/commands/dispatcher/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumark::app {
namespace {

// What decoding one argument of type T from an arguments text gives: the value as JSON, or
// the rejection text.
template <class T>
std::string decoded(std::string_view args_text, std::string_view key = "k") {
  Arguments args(args_text);
  auto value = decode_arg<T>(args, "cmd", key);
  if (!value) return "error: " + value.error().message;
  if constexpr (IsOptional<T>::value) {
    // Cannot be confused with a decoded text: the text none would be dumped with its quotes, as
    // `"none"`.
    if (!*value) return "none";
    return dump_compact(Json(**value));
  } else {
    return dump_compact(Json(*value));
  }
}

// nested(2) gives `[[]]`: valid JSON whose only feature is its depth.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The arguments are a std::string and not a C string, so that a case can hold a NUL byte.
struct Case {
  std::string args;
  std::string expected;
};

// The two ends of the range take different paths: the lowest value is read as signed, the highest
// as unsigned and then compared with the limit. One more, 9223372036854775808, is still a valid
// unsigned number, so it is refused for its value and not for its type. 1.0 and 1e3 are refused by
// type, though they are whole.
TEST(ArgumentsTest, SignedIntegersMustBeJsonIntegersInRange) {
  const std::vector<Case> cases = {
      {R"({"k": 42})", "42"},
      {R"({"k": -9223372036854775808})", "-9223372036854775808"},
      {R"({"k": 9223372036854775807})", "9223372036854775807"},
      {R"({"k": 1.5})",
       "error: invalid args `k` for command `cmd`: invalid type: floating point `1.5`, expected "
       "i64"},
      {R"({"k": 1.0})",
       "error: invalid args `k` for command `cmd`: invalid type: floating point `1.0`, expected "
       "i64"},
      {R"({"k": 1e3})",
       "error: invalid args `k` for command `cmd`: invalid type: floating point `1000.0`, "
       "expected i64"},
      {R"({"k": 9223372036854775808})",
       "error: invalid args `k` for command `cmd`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {R"({"k": "7"})",
       "error: invalid args `k` for command `cmd`: invalid type: string \"7\", expected i64"},
      {R"({"k": null})",
       "error: invalid args `k` for command `cmd`: invalid type: null, expected i64"},
      {R"({})", "error: invalid args `k` for command `cmd`: command cmd missing required key k"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded<std::int64_t>(c.args), c.expected) << c.args;
}

// The optional wrapper changes only what absent and null mean; a value that is present is checked
// as strictly as a required one. 18446744073709551615 is the largest 64-bit count and must come
// through without passing through a signed type or a double.
TEST(ArgumentsTest, LimitsRefuseNegativesAndOptionalsTakeNullAsAbsent) {
  EXPECT_EQ(decoded<std::optional<std::uint64_t>>(R"({"k": -1})"),
            "error: invalid args `k` for command `cmd`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(decoded<std::optional<std::uint64_t>>(R"({"k": 18446744073709551615})"),
            "18446744073709551615");
  EXPECT_EQ(decoded<std::optional<std::uint64_t>>(R"({"k": null})"), "none");
  EXPECT_EQ(decoded<std::optional<std::uint64_t>>(R"({})"), "none");
  EXPECT_EQ(decoded<std::optional<std::uint64_t>>(R"({"k": 2.5})"),
            "error: invalid args `k` for command `cmd`: invalid type: floating point `2.5`, "
            "expected u64");
}

TEST(ArgumentsTest, TextsBooleansNumbersAndLists) {
  EXPECT_EQ(decoded<std::string>(R"({"k": "h\u00e9"})"), "\"h\u00e9\"");
  EXPECT_EQ(decoded<std::string>(R"({"k": 3})"),
            "error: invalid args `k` for command `cmd`: invalid type: integer `3`, expected a "
            "string");
  EXPECT_EQ(decoded<bool>(R"({"k": "yes"})"),
            "error: invalid args `k` for command `cmd`: invalid type: string \"yes\", expected a "
            "boolean");
  EXPECT_EQ(decoded<double>(R"({"k": 1e3})"), "1000.0");
  // The dump shows 300.0, not 300, which proves that the integer was converted to a double.
  EXPECT_EQ(decoded<double>(R"({"k": 300})"), "300.0");
  EXPECT_EQ(decoded<std::vector<std::string>>(R"({"k": ["a", "b"]})"), R"(["a","b"])");
  EXPECT_EQ(decoded<std::vector<std::string>>(R"({"k": ["a", 1]})"),
            "error: invalid args `k` for command `cmd`: invalid type: integer `1`, expected a "
            "string");
  // An object is not taken for an empty list, even when it has no members.
  EXPECT_EQ(decoded<std::vector<std::string>>(R"({"k": {}})"),
            "error: invalid args `k` for command `cmd`: invalid type: map, expected a sequence");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // A pair is dumped as a two-element array, so the output has the shape of the input.
  EXPECT_EQ(decoded<Pairs>(R"({"k": [["/a", "b.pdf"]]})"), R"([["/a","b.pdf"]])");
  EXPECT_EQ(decoded<Pairs>(R"({"k": [["/a"]]})"),
            "error: invalid args `k` for command `cmd`: invalid length 1, expected a tuple of "
            "size 2");
}

// The line between splitting and reading is what matters here. 100000 brackets under `x` are
// merely counted, while 300 under `k` are parsed and exceed the limit of 256. Byte positions count
// from 0 in the whole text: in `{"k": 1} x` the stray x is byte 9. The parser's column counts
// within the value alone, so `tru` fails at column 4. The NUL case gives its length, 10, because a
// plain literal would be cut at the NUL.
TEST(ArgumentsTest, OnlyTheArgumentsReadAreParsedStrictly) {
  const std::vector<Case> cases = {
      // A key named twice rejects the argument that holds it...
      {R"({"k": {"a": 1, "a": 2}})",
       "error: invalid args `k` for command `cmd`: duplicate field `a`"},
      {R"({"k": 1, "k": 2})", "error: invalid args `k` for command `cmd`: duplicate field `k`"},
      // ...and nothing else: other members may hold anything.
      {R"({"x": {"a": 1, "a": 2}, "k": 5, "x": 1})", "5"},
      {R"({"x": )" + nested(100000) + R"(, "k": 6})", "6"},
      // Nesting is bounded in what is read.
      {R"({"k": )" + nested(300) + "}",
       "error: invalid args `k` for command `cmd`: JSON nested deeper than 256 levels"},
      // Escaped keys are keys like any other; white space is free.
      {R"( { "\u006b" : 7 } )", "7"},
      // Texts that are not an arguments object.
      {"", "error: invalid args `k` for command `cmd`: command cmd missing required key k"},
      {"null", "error: invalid args `k` for command `cmd`: command cmd missing required key k"},
      {"[1]", "error: invalid args `k` for command `cmd`: command cmd missing required key k"},
      {R"({"k": 1)", "error: invalid args `k` for command `cmd`: expected `,` or `}` at byte 7"},
      {R"({"k": 1} x)", "error: invalid args `k` for command `cmd`: trailing characters at byte 9"},
      {std::string("{\"k\": 1}\0x", 10),
       "error: invalid args `k` for command `cmd`: the arguments hold a NUL byte"},
      {R"({"k": tru})",
       "error: invalid args `k` for command `cmd`: "
       "[json.exception.parse_error.101] parse error at line 1, column 4: syntax "
       "error while parsing value - invalid literal; last read: 'tru'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decoded<std::int64_t>(c.args), c.expected) << c.args.substr(0, 60);
}

// The brackets inside quotes would end the values early if strings were not skipped as units. The
// repeated `b` does not stop `a` from being found, since only the key asked for is checked for
// repeats.
TEST(ArgumentsTest, KeysKeepTheirOrderAndRepeats) {
  Arguments args(R"({"b": 1, "a": [1, "]"], "b": "}"})");
  EXPECT_EQ(args.keys(), (std::vector<std::string>{"b", "a", "b"}));
  auto a = args.find("a");
  // Two things are asserted, that the lookup did not fail and that the key is present, because the
  // next line dereferences both.
  ASSERT_TRUE(a && *a);
  // The slice keeps its inner space, which shows that the value was cut from the text and not
  // parsed and written again.
  EXPECT_EQ(**a, R"([1, "]"])");
}

}  // namespace
}  // namespace vellumark::app
