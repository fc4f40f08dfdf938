#pragma once
// A small wrapper over PCRE2 (8-bit, UTF + UCP, JIT-compiled).
//
// Patterns are compiled once and then shared read-only between threads: every match call
// allocates its own match data. `\b \w \d \s` are Unicode-aware, alternation is
// leftmost-first, and subjects that are not valid UTF-8 are matched safely (the invalid
// bytes never match a character class) instead of failing.
//
// PCRE2 can give up on a search (its match, depth or heap limit, or the JIT stack, reached
// on a long text that makes a pattern backtrack). The plain forms (find, search, full_match,
// find_all, replace_all) read that as "no match", which is fine for a pattern that only finds
// things. A pattern that guards privacy must never read it so: the try_ forms report it as a
// failure, and replace_all_in_pieces keeps every single search small enough not to reach
// the limits at all.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

class RegexMatch {
 public:
  static constexpr size_t npos = std::string_view::npos;

  // Whether group `i` (0 = the whole match) took part in the match.
  bool has(size_t i) const { return i < spans_.size() && spans_[i].first != npos; }
  // The text of group i; empty when it did not take part.
  std::string_view group(size_t i = 0) const;
  size_t start(size_t i = 0) const { return has(i) ? spans_[i].first : npos; }
  size_t end(size_t i = 0) const { return has(i) ? spans_[i].second : npos; }
  size_t group_count() const { return spans_.size(); }

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<std::pair<size_t, size_t>> spans_;
};

class Regex {
 public:
  enum Flags : unsigned { kNone = 0, kCaseless = 1, kMultiline = 2, kDotAll = 4, kAnchored = 8 };

  // Compiles a pattern that is part of the program; a bad pattern is a programming error
  // and aborts with the pattern and PCRE2's message.
  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  // Compiles a pattern that came from outside.
  static Result<Regex> compile(std::string_view pattern, unsigned flags = kNone);

  // The leftmost match at or after byte offset `start`.
  std::optional<RegexMatch> find(std::string_view text, size_t start = 0) const;
  bool search(std::string_view text) const { return find(text).has_value(); }
  // Whether the pattern matches the whole text.
  bool full_match(std::string_view text) const;
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> find_all(std::string_view text) const;
  // Replaces every match with what `replace` returns for it.
  std::string replace_all(std::string_view text,
                          const std::function<std::string(const RegexMatch&)>& replace) const;
  // Replaces every match with a literal text.
  std::string replace_all(std::string_view text, std::string_view literal) const;

  // As find, search and find_all, but a search that PCRE2 gave up on is a failure.
  Result<std::optional<RegexMatch>> try_find(std::string_view text, size_t start = 0) const;
  Result<bool> try_search(std::string_view text) const;
  Result<std::vector<RegexMatch>> try_find_all(std::string_view text) const;

  // Every non-overlapping match replaced, leftmost first, like replace_all, with the text
  // searched in pieces of kPieceBytes that overlap by kOverlapBytes: each search sees the
  // whole text before its piece (look-behind and \b work across pieces) but nothing past
  // the piece's end, so no search of a long text can reach PCRE2's limits. A match that
  // starts in a piece's overlap is left to the next piece; one that runs up to a piece's end
  // is searched again, from its start, over as much more text as it takes. So the result is
  // replace_all's, except for matches that would need to look further ahead than the overlap
  // (the patterns that use this never match anything that long). A search that PCRE2 still
  // gives up on is a failure: the caller must then treat the whole text as unsafe.
  static constexpr size_t kPieceBytes = 64 * 1024;
  static constexpr size_t kOverlapBytes = 4 * 1024;
  Result<std::string> replace_all_in_pieces(
      std::string_view text, const std::function<std::string(const RegexMatch&)>& replace) const;

 private:
  struct Code;
  Regex() = default;
  // The leftmost match starting at or after `start` in text[0, end): the text before
  // `start` is seen by look-behind, the text from `end` on is not seen at all. None when
  // there is no match; a failure when PCRE2 gave up.
  Result<std::optional<RegexMatch>> match_in(std::string_view text, size_t end, size_t start,
                                             unsigned options) const;
  std::optional<RegexMatch> match_at(std::string_view text, size_t start, unsigned options) const;
  std::shared_ptr<const Code> code_;
};

}  // namespace vellumark
