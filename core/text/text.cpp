/*
 * Turns captured titles, URLs and query words into search tokens, full-text terms, model input and
 * labels. The scanners walk UTF-8 text by byte offset and let decode_utf8 move the offset past one
 * character at a time. coding_label builds on project_from_title, which strips the application
 * name with clean_title and unifies the dashes with replace_all before it splits the title. A
 * value that cannot be had comes back as an empty optional and travels up that chain unchanged.
 * The only state that changes between calls is the position in the caller's QueryTermCursor.
 */
#include "core/text/text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/base/work_meter.h"
#include "core/store/event.h"

namespace vellumark {
namespace {

constexpr std::array<std::string_view, 4> kTitleSeparators = {" \u2014 ", " - ", " \u2013 ", " | "};

constexpr std::array<std::string_view, 12> kTrailingAppNames = {
    "Google Chrome", "Chrome", "Mozilla Firefox",    "Firefox", "Microsoft Edge", "Edge",
    "Brave",         "Safari", "Visual Studio Code", "Cursor",  "Preview",        "Adobe Acrobat"};

// IDEs of this family show the project first in their window titles.
constexpr std::array<std::string_view, 9> kIdeFamilyWords = {"jetbrains", "idea",      "pycharm",
                                                             "webstorm",  "goland",    "rider",
                                                             "clion",     "rustrover", "phpstorm"};

constexpr std::array<std::string_view, 33> kCodeFileExtensions = {
    "rs",   "ts",  "tsx", "js",   "jsx",  "py",  "go",   "java", "kt",     "swift", "c",
    "cc",   "cpp", "h",   "hpp",  "cs",   "rb",  "php",  "vue",  "svelte", "css",   "scss",
    "html", "sql", "sh",  "toml", "yaml", "yml", "json", "lock", "gradle", "dart",  "lua"};

struct SuffixRule {
  std::string_view suffix;
  std::string_view replacement;
};
// The first rule that fits wins, so longer endings come before their own tails. With "s" ahead of
// "ies", "companies" would become "companie" instead of "company".
constexpr std::array<SuffixRule, 5> kSuffixRules = {
    {{"ies", "y"}, {"ing", ""}, {"es", ""}, {"ed", ""}, {"s", ""}}};

// Host fragments of the web-search services whose result URLs carry the search words. The
// Google one ends in a dot so that every country domain matches.
constexpr std::array<std::string_view, 5> kSearchHostFragments = {
    "google.", "bing.com", "duckduckgo.com", "search.brave.com", "youtube.com"};

const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> words = {
      "a",         "an",         "the",     "and",       "or",          "but",     "if",
      "then",      "else",       "of",      "in",        "on",          "at",      "to",
      "for",       "from",       "by",      "with",      "without",     "about",   "into",
      "over",      "under",      "as",      "is",        "are",         "was",     "were",
      "be",        "been",       "being",   "am",        "do",          "does",    "did",
      "done",      "have",       "has",     "had",       "i",           "me",      "my",
      "mine",      "we",         "our",     "you",       "your",        "he",      "she",
      "it",        "its",        "they",    "them",      "their",       "this",    "that",
      "these",     "those",      "there",   "here",      "what",        "which",   "who",
      "whom",      "whose",      "when",    "where",     "why",         "how",     "all",
      "any",       "some",       "no",      "not",       "only",        "own",     "same",
      "so",        "than",       "too",     "very",      "can",         "will",    "just",
      "should",    "now",        "also",    "more",      "most",        "other",   "such",
      "up",        "down",       "out",     "off",       "again",       "once",    "via",
      "vs",        "per",        "new",     "get",       "got",         "one",     "two",
      "looked",    "look",       "looking", "saw",       "seen",        "see",     "seeing",
      "remember",  "remembered", "find",    "found",     "show",        "open",    "opened",
      "visited",   "went",       "earlier", "ago",       "thing",       "stuff",   "something",
      "somewhere", "details",    "detail",  "info",      "information", "related", "regarding",
      "page",      "website",    "site",    "web",       "article",     "link",    "working",
      "worked",    "work",       "doing",   "last",      "yesterday",   "today",   "week",
      "month",     "year",       "morning", "afternoon", "evening",     "night",   "tonight",
      "google",    "chrome",     "safari",  "firefox",   "edge",        "brave",   "microsoft",
      "mozilla",   "untitled",   "home",    "welcome",   "loading",     "tab",     "window",
      "com",       "www",        "https",   "http",      "html",        "htm",     "php",
      "aspx",      "index",      "search",  "results",   "result",      "login",   "sign",
      "dashboard", "inbox"};
  return words;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The whole tail may equal a name in any ASCII case, but a name that merely ends the tail must
// match exactly: "Work Google Chrome" counts, "my google chrome" does not.
bool is_app_name_tail(std::string_view tail) {
  return std::any_of(kTrailingAppNames.begin(), kTrailingAppNames.end(), [&](std::string_view n) {
    return ascii_iequals(tail, n) || tail.ends_with(n);
  });
}

bool is_code_file_extension(std::string_view ext) {
  return std::find(kCodeFileExtensions.begin(), kCodeFileExtensions.end(), ext) !=
         kCodeFileExtensions.end();
}

// Every non-overlapping `from`, left to right, replaced by `to`, in one pass that copies the
// text once: replacing in place would move the rest of the text at every match.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  // `copied` marks the end of the text already handled, and the search resumes there, so a
  // replacement is never scanned again. An empty `from` would match at the same place forever; the
  // callers here pass non-empty separators.
  for (size_t pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, copied)) {
    out.append(text.substr(copied, pos - copied));
    out.append(to);
    copied = pos + from.size();
  }
  out.append(text.substr(copied));
  add_work(text.size() + out.size());
  return out;
}

bool only_ascii_digits(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string clean_title(std::string_view title) {
  std::string_view trimmed = trim(title);
  for (std::string_view separator : kTitleSeparators) {
    // A separator whose last tail is not an application name is passed over, and the next
    // separator gets its turn. "Plan | Work - Chrome" is cut at " - " before " | " is looked at.
    size_t at = trimmed.rfind(separator);
    if (at == std::string_view::npos) continue;
    if (is_app_name_tail(trimmed.substr(at + separator.size())))
      return std::string(trim(trimmed.substr(0, at)));
  }
  return std::string(trimmed);
}

std::vector<std::string> tokenize(std::string_view text, bool keep_digits) {
  const auto& stops = stop_words();
  std::vector<std::string> words;
  std::string word;
  // Runs at each character that is not part of a word, so it often meets an empty word, which the
  // length check drops. The length is in bytes: "é" passes and "x" does not.
  auto finish = [&] {
    if (word.size() >= 2 && !stops.contains(word) && (keep_digits || !only_ascii_digits(word)))
      words.push_back(word);
    word.clear();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
        word += static_cast<char>(b);
      } else if (b >= 'A' && b <= 'Z') {
        word += static_cast<char>(b + ('a' - 'A'));
      } else {
        finish();
      }
      continue;
    }
    size_t start = pos;
    char32_t c = decode_utf8(text, pos);
    if (is_alphanumeric(c))
      word += to_lower(text.substr(start, pos - start));
    else
      finish();
  }
  // The last word may have no separator after it and would be lost without this call.
  finish();
  return words;
}

std::string stem(std::string_view word) {
  for (const SuffixRule& rule : kSuffixRules) {
    // At least four bytes must remain before the replacement is added. "ties" is too short for
    // "ies", "es" and "s" alike and comes back whole, while "passes" loses "es" and becomes
    // "pass".
    if (!word.ends_with(rule.suffix) || word.size() <= rule.suffix.size() + 3) continue;
    // "class" and "address" keep their double s.
    if (rule.suffix == "s" && word[word.size() - 2] == 's') return std::string(word);
    // One suffix at most is taken: "meetings" ends as "meeting", not "meet".
    std::string out(word.substr(0, word.size() - rule.suffix.size()));
    out += rule.replacement;
    return out;
  }
  return std::string(word);
}

std::string capitalize(std::string_view word) {
  if (word.empty()) return {};
  size_t pos = 0;
  decode_utf8(word, pos);
  std::string out = to_upper(word.substr(0, pos));
  out += word.substr(pos);
  return out;
}

std::string fts_term(std::string_view word, bool prefix_if_long, bool force_prefix) {
  std::string cleaned;
  cleaned.reserve(word.size());
  // A double quote left inside would end the quoted FTS5 string early and let the rest of the word
  // be read as query syntax.
  for (char c : word)
    if (c != '"') cleaned += c;
  bool prefix = force_prefix || (prefix_if_long && char_count(cleaned) > 2);
  std::string term = "\"" + cleaned + "\"";
  if (prefix) term += '*';
  return term;
}

std::string embed_input(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  size_t pos = 0;
  size_t piece_start = std::string_view::npos;
  // Does nothing between pieces, which is how a run of whitespace adds a single space and leading
  // whitespace adds none.
  auto end_piece = [&](size_t end) {
    if (piece_start == std::string_view::npos) return;
    if (!joined.empty()) joined += ' ';
    joined += text.substr(piece_start, end - piece_start);
    piece_start = std::string_view::npos;
  };
  while (pos < text.size()) {
    size_t start = pos;
    // `start` is kept because `pos` has moved on after this call: a piece must end before the
    // whitespace character, not after it.
    char32_t c = decode_utf8(text, pos);
    if (is_white_space(c))
      end_piece(start);
    else if (piece_start == std::string_view::npos)
      piece_start = start;
  }
  end_piece(text.size());
  return std::string(take_chars(joined, 1000));
}

std::optional<std::string> project_from_title(std::string_view application_key,
                                              std::string_view title) {
  // The parts below are views into `cleaned`, so it must stay alive and unchanged until the result
  // is copied out. "app.py — billing — Visual Studio Code" becomes "app.py - billing" here.
  const std::string cleaned =
      replace_all(replace_all(clean_title(title), " \u2014 ", " - "), " \u2013 ", " - ");

  std::vector<std::string_view> parts;
  std::string_view rest = cleaned;
  while (true) {
    size_t at = rest.find(" - ");
    std::string_view part = trim(rest.substr(0, at));
    if (!part.empty()) parts.push_back(part);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 3);
  }
  if (parts.size() < 2) return std::nullopt;

  std::string key = to_lower(application_key);
  bool ide_family = std::any_of(kIdeFamilyWords.begin(), kIdeFamilyWords.end(),
                                [&](std::string_view w) { return key.find(w) != key.npos; });
  // Brackets come off next, and only then is the rest trimmed: "[billing]" yields "billing" and
  // "[]" yields nothing.
  std::string_view candidate = ide_family ? parts.front() : parts.back();
  while (candidate.starts_with('[')) candidate.remove_prefix(1);
  while (candidate.ends_with(']')) candidate.remove_suffix(1);
  candidate = trim(candidate);
  if (candidate.empty()) return std::nullopt;

  size_t dot = candidate.rfind('.');
  // A short name without spaces and with a known extension is taken for a file. "app.py" is
  // refused, while "my.project.name" is over 11 bytes and "setup.cfg" has no listed extension, so
  // both pass as projects.
  bool looks_like_file = dot != std::string_view::npos && candidate.size() <= 11 &&
                         candidate.find(' ') == std::string_view::npos &&
                         is_code_file_extension(candidate.substr(dot + 1));
  if (looks_like_file) return std::nullopt;
  return std::string(candidate);
}

std::optional<std::string> search_query(const Event& event) {
  if (!event.url) return std::nullopt;
  auto url = parse_url(*event.url);
  if (!url || !url->has_host()) return std::nullopt;
  std::string host = to_lower(url->host());
  bool is_search_service =
      std::any_of(kSearchHostFragments.begin(), kSearchHostFragments.end(),
                  [&](std::string_view fragment) { return host.find(fragment) != host.npos; });
  if (!is_search_service || !url->query()) return std::nullopt;
  // The first matching name wins, even with an empty value: "q=" gives an empty string, which a
  // caller can tell from no query at all.
  for (auto& [name, value] : parse_form_urlencoded(*url->query()))
    if (name == "q" || name == "search_query") return value;
  return std::nullopt;
}

std::optional<std::string> coding_label(const Event& event) {
  if (!event.application_key || !is_editor_app(*event.application_key) || !event.window_title)
    return std::nullopt;
  auto project = project_from_title(*event.application_key, *event.window_title);
  if (!project) return std::nullopt;
  // A missing application name does not prevent the label; it then starts with the space, as in "
  // (billing)".
  return event.application_name.value_or("") + " (" + *project + ")";
}

std::optional<std::string> next_query_term(QueryTermCursor& cursor) {
  while (cursor.position < cursor.words.size()) {
    // The position moves before the length test, so a skipped word is not met again, and calls
    // after the end keep returning none.
    const std::string& word = cursor.words[cursor.position++];
    if (word.size() >= 2) return to_lower(word);
  }
  return std::nullopt;
}

}  // namespace vellumark
