/*
 * Runs one table of texts through parse_i64 and parse_u64, so that each row also shows where the
 * two differ: at a minus sign and between the signed and the unsigned maximum.
 */
#include "core/base/decimal.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

TEST(DecimalTest, SignedAndUnsigned) {
  // A nullopt means that the parser must refuse the text.
  struct Case {
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  // The long numbers sit at the limits: 9223372036854775807 fits both types, one more fits only
  // the unsigned one, and 18446744073709551616 fits neither.
  const Case cases[] = {
      {"42", 42, 42},
      {"+42", 42, 42},
      {"-42", -42, std::nullopt},
      {"-0", 0, std::nullopt},
      {"007", 7, 7},
      {"9223372036854775807", INT64_MAX, 9223372036854775807u},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808u},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"\xd9\xa1", std::nullopt, std::nullopt},  // an Arabic-Indic one is not a digit here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_i64(c.text), c.i64) << c.text;
    EXPECT_EQ(parse_u64(c.text), c.u64) << c.text;
  }
}

}  // namespace
}  // namespace vellumark
