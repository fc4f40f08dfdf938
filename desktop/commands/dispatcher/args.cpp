/*
 * Splits a page call's arguments text into top-level members and turns single JSON values into C++
 * types. The constructor walks the text once with a cursor, recording where each value lies, or
 * the reason it could not go on. Looking up a key then returns the untouched slice, which is
 * parsed only if a command asks for it. The codecs at the end check the JSON type before
 * converting, so a mismatch comes back as a reason and not as an exception.
 */
#include "desktop/commands/dispatcher/args.h"

#include <fmt/format.h>

#include <limits>

#include "core/base/path_text.h"

namespace vellumark::app {
namespace {

// These four are the only white space JSON allows; std::isspace would also take form feeds and
// depend on the locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A cursor over the arguments text that finds where each top-level member's value begins
// and ends. Values are skipped, not read: strings by their quotes and escapes, arrays and
// objects by counting brackets outside strings (no recursion, so no depth is too deep to
// skip), scalars up to the next delimiter.
class Splitter {
 public:
  explicit Splitter(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  // The test is `>=` because skip_string can step past the end when the text stops right after a
  // backslash.
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  std::size_t pos() const { return pos_; }
  void advance() { ++pos_; }

  // Skips a string starting at the opening quote; false when it never closes.
  bool skip_string() {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  // Skips one value; false when the text ends inside it.
  bool skip_value() {
    const char c = peek();
    if (c == '"') return skip_string();
    if (c == '{' || c == '[') {
      std::size_t depth = 0;
      while (pos_ < text_.size()) {
        const char d = text_[pos_];
        if (d == '"') {
          if (!skip_string()) return false;
          continue;
        }
        ++pos_;
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          // The first character seen is an opening bracket, so depth is at least 1 here and cannot
          // wrap. Bracket kinds are not matched: `[}` counts as closed, and is rejected only if
          // the value is later parsed.
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ',' &&
           text_[pos_] != '}')
      ++pos_;
    // An empty scalar is refused, so `{"k":}` does not record a value of no length. Anything else
    // passes unchecked: `tru` is skipped here and fails when it is read.
    return pos_ > start;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Arguments::Arguments(std::string_view text) : text_(text) {
  // Refused before splitting, so a '\0' from peek() can only mean the end of the text.
  if (text_.find('\0') != std::string::npos) {
    broken_ = "the arguments hold a NUL byte";
    return;
  }
  Splitter s(text_);
  s.skip_space();
  if (s.at_end()) return;
  if (s.peek() != '{') {
    // Not an object: it has no members, provided it is JSON at all.
    if (auto parsed = parse_json(text_); !parsed) broken_ = parsed.error().message;
    return;
  }
  s.advance();
  s.skip_space();
  if (s.peek() == '}') {
    s.advance();
  } else {
    for (;;) {
      s.skip_space();
      // Reached again after each comma, so a trailing one is refused: `{"a":1,}` gives "expected a
      // key at byte 7".
      if (s.peek() != '"') {
        broken_ = "expected a key at byte " + std::to_string(s.pos());
        return;
      }
      const std::size_t key_start = s.pos();
      if (!s.skip_string()) {
        broken_ = "the arguments end inside a key";
        return;
      }
      std::string_view raw_key(text_.data() + key_start, s.pos() - key_start);
      std::string key;
      if (raw_key.find('\\') == std::string_view::npos) {
        key = std::string(raw_key.substr(1, raw_key.size() - 2));
      } else {
        auto decoded = parse_json(raw_key);
        if (!decoded || !decoded->is_string()) {
          broken_ = "a key is not a valid JSON string";
          return;
        }
        key = decoded->get<std::string>();
      }
      s.skip_space();
      if (s.peek() != ':') {
        broken_ = "expected `:` at byte " + std::to_string(s.pos());
        return;
      }
      s.advance();
      s.skip_space();
      const std::size_t value_start = s.pos();
      if (!s.skip_value()) {
        broken_ = "the arguments end inside a value";
        return;
      }
      // Positions are stored instead of views, so they still fit when the object, and its text
      // with it, is copied or moved.
      members_.push_back(Member{std::move(key), value_start, s.pos() - value_start});
      s.skip_space();
      if (s.peek() == ',') {
        s.advance();
        continue;
      }
      if (s.peek() == '}') {
        s.advance();
        break;
      }
      broken_ = "expected `,` or `}` at byte " + std::to_string(s.pos());
      return;
    }
  }
  s.skip_space();
  if (!s.at_end()) broken_ = "trailing characters at byte " + std::to_string(s.pos());
}

Result<std::optional<std::string_view>> Arguments::find(std::string_view key) const {
  // Checked first because members split before the error stay in the list. Without this, `{"k": 1}
  // x` would still yield 1.
  if (broken_) return fail(*broken_);
  std::optional<std::string_view> found;
  for (const auto& m : members_) {
    if (m.key != key) continue;
    if (found) return fail(fmt::format("duplicate field `{}`", key));
    // The view is cut from a string_view; substr on the std::string itself would make a temporary
    // and leave the result dangling.
    found = std::string_view(text_).substr(m.begin, m.size);
  }
  return found;
}

std::vector<std::string> Arguments::keys() const {
  std::vector<std::string> out;
  out.reserve(members_.size());
  for (const auto& m : members_) out.push_back(m.key);
  return out;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Takes the command before the key, the reverse of invalid_args_text. All are string views, so
// swapped arguments would compile.
std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

Result<bool> ArgCodec<bool>::read(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type_text(value, "a boolean"));
  return value.get<bool>();
}

Result<std::filesystem::path> page_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail(std::string(kNulInPath));
  return path_from_text(text);
}

Result<std::vector<std::filesystem::path>> page_paths(const std::vector<std::string>& texts) {
  std::vector<std::filesystem::path> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    auto path = page_path(text);
    if (!path) return fail(path.error());
    out.push_back(std::move(*path));
  }
  return out;
}

Result<std::string> ArgCodec<std::string>::read(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> ArgCodec<std::int64_t>::read(const Json& value) {
  // The JSON library counts unsigned values as integers too, so they must be excluded here: 2^63
  // would otherwise turn negative. -5 takes this branch; 42 takes the next, where the upper bound
  // is checked.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return fail(fmt::format("invalid value: integer `{}`, expected i64", u));
  }
  return fail(invalid_type_text(value, "i64"));
}

Result<std::uint64_t> ArgCodec<std::uint64_t>::read(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    // Covers a value held as signed though not negative, which a Json built in code from an int
    // can be.
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return fail(fmt::format("invalid value: integer `{}`, expected u64", i));
  }
  return fail(invalid_type_text(value, "u64"));
}

// Integers are accepted and widened, 300 becoming 300.0; beyond 2^53 they may be rounded.
Result<double> ArgCodec<double>::read(const Json& value) {
  if (!value.is_number()) return fail(invalid_type_text(value, "f64"));
  return value.get<double>();
}

Result<std::vector<std::string>> ArgCodec<std::vector<std::string>>::read(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return fail(invalid_type_text(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>>
ArgCodec<std::vector<std::pair<std::string, std::string>>>::read(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_array()) return fail(invalid_type_text(item, "a tuple of size 2"));
    // The length is checked before item[0] and item[1] are used, as reading past the end of a
    // const array is undefined.
    if (item.size() != 2)
      return fail(fmt::format("invalid length {}, expected a tuple of size 2", item.size()));
    for (const auto& part : item)
      if (!part.is_string()) return fail(invalid_type_text(part, "a string"));
    out.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
  }
  return out;
}

}  // namespace vellumark::app
