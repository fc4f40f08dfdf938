#include "core/text/snippet.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/base/unicode.h"
#include "core/text/text.h"

namespace vellumark {

namespace {

constexpr size_t kWindowBytes = 200;
constexpr size_t kLeadBytes = 40;
constexpr size_t kLookBackHits = 64;
constexpr size_t kMaxVariantExtraBytes = 4;
constexpr size_t kShortClipboardChars = 90;
constexpr std::string_view kEllipsis = "\u2026";

bool has_snippet_source(SourceType source) {
  switch (source) {
    case SourceType::file:
    case SourceType::screenshot:
    case SourceType::download:
    case SourceType::document:
    case SourceType::clipboard:
    case SourceType::note:
      return true;
    default:
      return false;
  }
}

// Whether the character at `pos` is white space; `pos` moves past it.
bool white_space_at(std::string_view text, size_t& pos) {
  unsigned char b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    return b == ' ' || (b >= 0x09 && b <= 0x0D);
  }
  return is_white_space(decode_utf8(text, pos));
}

// The text split at white space, without empty pieces, joined by single spaces.
std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos, end = pos;
    while (pos < text.size() && !white_space_at(text, pos)) end = pos;
    if (end == start) continue;
    if (!out.empty()) out += ' ';
    out.append(text, start, end - start);
  }
  return out;
}

struct Hit {
  size_t pos;
  size_t group;
};

// Groups of terms: a query word with its shorter variants ("invoices", "invoice"). The head
// of each group is its longest form.
std::vector<std::vector<std::string>> term_groups(std::span<const std::string> query_words) {
  std::vector<std::string> terms;
  QueryTermCursor cursor{query_words};
  while (auto term = next_query_term(cursor)) terms.push_back(std::move(*term));
  std::stable_sort(terms.begin(), terms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());

  std::vector<std::vector<std::string>> groups;
  for (std::string& term : terms) {
    auto joins = [&](const std::vector<std::string>& g) {
      const std::string& head = g.front();
      return head.starts_with(term) && head.size() - term.size() <= kMaxVariantExtraBytes;
    };
    auto it = std::find_if(groups.begin(), groups.end(), joins);
    if (it != groups.end())
      it->push_back(std::move(term));
    else
      groups.push_back({std::move(term)});
  }
  return groups;
}

bool alphanumeric_before(std::string_view text, size_t pos) {
  size_t at = floor_char_boundary(text, pos - 1);
  return is_alphanumeric(decode_utf8(text, at));
}

// Every occurrence of every term that starts a word, sorted by position, then group.
std::vector<Hit> find_hits(std::string_view search_copy,
                           const std::vector<std::vector<std::string>>& groups) {
  std::vector<Hit> hits;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const std::string& term : groups[g]) {
      for (size_t at = search_copy.find(term); at != std::string_view::npos;
           at = search_copy.find(term, at + term.size())) {
        if (at > 0 && alphanumeric_before(search_copy, at)) continue;
        hits.push_back({at, g});
      }
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.pos != b.pos ? a.pos < b.pos : a.group < b.group;
  });
  return hits;
}

// The hit whose window holds the most different groups; ties keep the earlier hit.
const Hit& best_hit(const std::vector<Hit>& hits, size_t group_count) {
  size_t best = 0, best_count = 0;
  std::vector<char> seen(group_count);
  for (size_t i = 0; i < hits.size(); ++i) {
    size_t from = hits[i].pos < kLeadBytes ? 0 : hits[i].pos - kLeadBytes;
    size_t to = from + kWindowBytes;
    std::fill(seen.begin(), seen.end(), 0);
    size_t count = 0;
    for (size_t j = i < kLookBackHits ? 0 : i - kLookBackHits; j < hits.size() && hits[j].pos < to;
         ++j) {
      if (hits[j].pos < from || seen[hits[j].group]) continue;
      seen[hits[j].group] = 1;
      ++count;
    }
    if (i == 0 || count > best_count) best = i, best_count = count;
    if (count == group_count) break;
  }
  return hits[best];
}

// The end of a passage that starts at `start`: at most 200 bytes on, on a character boundary,
// pulled back to the last space before it when the text goes on.
size_t cut_end(std::string_view text, size_t start) {
  size_t e = floor_char_boundary(text, std::min(start + kWindowBytes, text.size()));
  if (e < text.size()) {
    size_t space = text.substr(start, e - start).rfind(' ');
    if (space != std::string_view::npos) return start + space;
  }
  return e;
}

std::string excerpt(std::string_view text, size_t start, size_t end) {
  std::string out;
  out.reserve(end - start + 2 * kEllipsis.size());
  if (start > 0) out += kEllipsis;
  out.append(text.substr(start, end - start));
  if (end < text.size()) out += kEllipsis;
  return out;
}

// The start of the passage around a hit: 40 bytes before it, moved on to just after the
// next space so that it begins with a whole word.
size_t cut_start(std::string_view text, size_t hit) {
  size_t s = std::min(hit < kLeadBytes ? 0 : hit - kLeadBytes, text.size());
  if (s == 0) return 0;
  s = floor_char_boundary(text, s);
  if (s == 0) return 0;
  size_t space = text.find(' ', s);
  return space == std::string_view::npos ? s : space + 1;
}

}  // namespace

std::optional<std::string> make_snippet(const Event& event,
                                        std::span<const std::string> query_words) {
  if (!has_snippet_source(event.source_type) || !event.extracted_text) return std::nullopt;
  if (event.source_type == SourceType::clipboard && !event.screenshot_reference &&
      char_count(*event.extracted_text) <= kShortClipboardChars)
    return std::nullopt;
  const std::string text = normalise(*event.extracted_text);
  if (text.empty()) return std::nullopt;

  // Lower-cases A-Z only, so every offset in the copy is the same offset in the text.
  const std::string search_copy = ascii_lower(text);
  const auto groups = term_groups(query_words);
  const auto hits = groups.empty() ? std::vector<Hit>() : find_hits(search_copy, groups);
  if (hits.empty()) return excerpt(text, 0, cut_end(text, 0));

  size_t start = cut_start(text, best_hit(hits, groups.size()).pos);
  return excerpt(text, start, cut_end(text, start));
}

}  // namespace vellumark
