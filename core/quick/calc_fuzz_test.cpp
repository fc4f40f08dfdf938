// Random lines against the calculator and the converter: whatever is typed or pasted, they
// answer or decline, and an answer is always a finite number.
//
// The lines come from a fixed-seed generator, so a failure reproduces; the run stops after
// a fixed number of lines or a few seconds, whichever comes first.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/quick/calc.h"

namespace vellumark {
namespace {

constexpr int kLines = 200000;
constexpr auto kBudget = std::chrono::seconds(4);

class LineGenerator {
 public:
  explicit LineGenerator(uint64_t seed) : rng_(seed) {}

  std::string next() {
    switch (pick(8)) {
      case 0:
        return random_bytes(pick(300));
      case 1:
      case 2:
        return conversion();
      case 3:
        return nested();
      default:
        return expression();
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < static_cast<size_t>(percent); }
  template <size_t N>
  std::string_view one_of(const std::string_view (&choices)[N]) {
    return choices[pick(N)];
  }

  std::string number() {
    static const std::string_view specials[] = {
        "0",
        "0.0",
        ".",
        "1.",
        ".5",
        "1,000",
        "1,00",
        "1,0000",
        "1..2",
        "12.5",
        "179769313486231570000000000000000000000000000000000000000000000000000000000000000000",
        "0.0000000000000000000000000000000000000000000000000000000000000000000000000000001"};
    if (chance(15)) return std::string(one_of(specials));
    bool messy = chance(30);
    std::string out;
    size_t digits = 1 + pick(chance(5) ? 400 : 8);
    for (size_t i = 0; i < digits; ++i) {
      out += static_cast<char>('0' + pick(10));
      if (messy && chance(10)) out += ',';
      if (messy && chance(5)) out += '.';
    }
    if (!messy && chance(30)) out += "." + std::to_string(pick(1000));
    return out;
  }

  // Mostly well-formed arithmetic (a number, then operator and number pairs, with
  // parentheses and percents), sometimes with signs the calculator refuses mixed in.
  std::string expression() {
    static const std::string_view operators[] = {" + ",      "-",      "*",  " / ", "^",  "x",
                                                 " \u00D7 ", "\u00F7", "+-", "^-",  "*(", "/("};
    static const std::string_view odd[] = {"%",  "(",    ")",      " ", "\t", "=",
                                           "%%", "/0",   "^999",   "e", "pi", "\u2212",
                                           ",",  "\xff", "\u00E9", "()"};
    bool messy = chance(30);
    std::string out = chance(10) ? "(" : "";
    out += number();
    size_t parts = 1 + pick(chance(10) ? 60 : 6);
    for (size_t i = 0; i < parts; ++i) {
      out += one_of(operators);
      out += number();
      if (chance(10)) out += '%';
      if (chance(10)) out += ')';
      if (messy && chance(30)) out += one_of(odd);
    }
    if (chance(20)) out += " =";
    return out;
  }

  // Long chains of one opener: parentheses, signs, powers.
  std::string nested() {
    static const std::string_view openers[] = {"(", "-", "+", "2^", "-(", "(+"};
    std::string_view opener = one_of(openers);
    std::string out;
    size_t depth = pick(chance(20) ? 5000 : 150);
    for (size_t i = 0; i < depth; ++i) out += opener;
    out += number();
    if (chance(50)) out += "+1";
    size_t closers = pick(depth + 1);
    out.append(closers, ')');
    return out;
  }

  // A unit name, now and then with noise around it; `like`, when given, picks a unit of
  // its dimension most of the time so that many lines are real conversions.
  std::string unit(const Unit*& chosen, const Unit* like = nullptr) {
    const auto table = unit_table();
    static const std::string_view noise[] = {"degrees ", "deg ", " ", "..", "\u00B0", "\u00B2",
                                             "furlong",  "K",    "/", "'",  "\""};
    std::string out;
    if (chance(10)) out += one_of(noise);
    if (chance(90)) {
      do {
        chosen = &table[pick(table.size())];
      } while (like != nullptr && chance(90) && chosen->dimension != like->dimension);
      out += chosen->aliases[pick(chosen->aliases.size())];
    } else {
      out += one_of(noise);
    }
    if (chance(5)) out += one_of(noise);
    return out;
  }

  std::string conversion() {
    static const std::string_view connectors[] = {"in", "to",     "into", "as",    "=",
                                                  "->", "\u2192", "IN",   "in in", ""};
    std::string out;
    if (chance(5)) out.append(pick(400), ' ');
    if (chance(30)) out += '-';
    out += number();
    out.append(pick(3), ' ');
    const Unit* from = nullptr;
    const Unit* to = nullptr;
    out += unit(from);
    out.append(1 + pick(chance(5) ? 300 : 2), ' ');
    out += one_of(connectors);
    out.append(1 + pick(2), ' ');
    out += unit(to, from);
    if (chance(20)) out += '?';
    if (chance(10)) out += random_bytes(pick(8));
    return out;
  }

  std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(pick(256));
    return out;
  }

  std::mt19937_64 rng_;
};

// The clipboard form is a plain number: it must read back as a finite value.
void expect_finite_number(std::string_view copy, std::string_view line) {
  std::string text(copy);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  ASSERT_FALSE(text.empty()) << line;
  ASSERT_EQ(end, text.c_str() + text.size()) << "copy " << text << " of " << line;
  ASSERT_TRUE(std::isfinite(v)) << "copy " << text << " of " << line;
}

TEST(CalcFuzz, RandomLinesAreAnsweredWithFiniteNumbersOrDeclined) {
  LineGenerator gen(0x5eed'ca1c'2024ULL);
  auto deadline = std::chrono::steady_clock::now() + kBudget;
  int calculated = 0, converted = 0, run = 0;
  for (; run < kLines; ++run) {
    if (run % 1024 == 0 && std::chrono::steady_clock::now() > deadline) break;
    std::string line = gen.next();
    if (auto calc = calc_evaluate(line)) {
      ++calculated;
      ASSERT_FALSE(calc->value.empty()) << line;
      expect_finite_number(calc->copy, line);
    }
    if (auto conv = convert_units(line)) {
      ++converted;
      expect_finite_number(conv->copy, line);
      ASSERT_TRUE(conv->value.starts_with(conv->copy.substr(0, 1))) << line;
    }
    if (HasFatalFailure()) return;
  }
  // The generator must reach the answering paths, or the run proves little.
  EXPECT_GT(calculated, run / 20) << "of " << run << " lines";
  EXPECT_GT(converted, run / 40) << "of " << run << " lines";
}

}  // namespace
}  // namespace vellumark
