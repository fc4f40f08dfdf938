#include "core/search/synonyms.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/base/unicode.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

using Group = std::span<const std::string_view>;

// Read-only program data, in the order lookups try it.
constexpr std::string_view g1[] = {"invoice", "bill", "challan"};
constexpr std::string_view g2[] = {"receipt", "raseed", "acknowledgement", "acknowledgment"};
constexpr std::string_view g3[] = {"statement", "passbook"};
constexpr std::string_view g4[] = {"salary",      "payslip",  "pay slip",
                                   "salary slip", "tankhwah", "vetan"};
constexpr std::string_view g5[] = {"tax", "itr", "income tax return"};
constexpr std::string_view g6[] = {"loan", "emi"};
constexpr std::string_view g7[] = {"wifi", "wi-fi", "broadband", "internet", "fibre", "fiber"};
constexpr std::string_view g8[] = {"electricity", "bijli", "electric"};
constexpr std::string_view g9[] = {"water", "paani", "pani"};
constexpr std::string_view g10[] = {"gas", "lpg", "cylinder"};
constexpr std::string_view g11[] = {"pan", "permanent account number"};
constexpr std::string_view g12[] = {"aadhaar", "aadhar", "adhar", "uidai",
                                    "unique identification authority of india"};
constexpr std::string_view g13[] = {"licence", "license", "dl", "driving licence",
                                    "driving license"};
constexpr std::string_view g14[] = {"marksheet", "mark sheet", "transcript", "report card"};
constexpr std::string_view g15[] = {"doctor", "dr", "physician"};
constexpr std::string_view g16[] = {"prescription", "rx"};
constexpr std::string_view g17[] = {"lease", "rental", "rent", "kiraya", "tenancy"};
constexpr std::string_view g18[] = {"contract", "agreement", "deed"};
constexpr std::string_view g19[] = {"insurance", "policy", "bima"};
constexpr std::string_view g20[] = {"laptop", "macbook", "notebook"};
constexpr std::string_view g21[] = {"phone", "mobile", "iphone", "smartphone"};
constexpr std::string_view g22[] = {"expenses", "expense", "spending", "budget", "kharcha"};
constexpr std::string_view g23[] = {"resume", "cv", "curriculum"};
constexpr std::string_view g24[] = {"notes", "note", "minutes", "memo"};
constexpr std::string_view g25[] = {"slides", "deck", "presentation", "ppt", "pptx"};
constexpr std::string_view g26[] = {"spreadsheet", "sheet", "excel", "xlsx"};
constexpr std::string_view g27[] = {"document", "doc", "docx"};
constexpr std::string_view g28[] = {"error", "err", "exception", "failed", "failure"};
constexpr std::string_view g29[] = {"photo", "picture", "image", "pic", "photograph", "selfie"};
constexpr std::string_view g30[] = {"screenshot", "screen shot", "screengrab", "snip"};

constexpr std::array<Group, 30> kSynonyms = {
    Group(g1),  Group(g2),  Group(g3),  Group(g4),  Group(g5),  Group(g6),  Group(g7),  Group(g8),
    Group(g9),  Group(g10), Group(g11), Group(g12), Group(g13), Group(g14), Group(g15), Group(g16),
    Group(g17), Group(g18), Group(g19), Group(g20), Group(g21), Group(g22), Group(g23), Group(g24),
    Group(g25), Group(g26), Group(g27), Group(g28), Group(g29), Group(g30)};

TermGroup group_of(std::string term, Group entries) {
  TermGroup g{std::move(term), {}};
  for (std::string_view entry : entries)
    if (entry != g.term) g.alternatives.emplace_back(entry);
  return g;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(decode_utf8(text, pos));
  return out;
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The probe: does the index hold the word (or, for the word being typed, a word it begins)?
Result<bool> index_holds(Store& store, const std::string& term, bool prefix) {
  std::string bare;
  for (char c : term)
    if (c != '"') bare += c;
  if (trim(bare).empty()) return false;
  std::string expr = "\"" + bare + "\"" + (prefix ? "*" : "");
  auto stmt =
      store.conn().prepare_cached("SELECT rowid FROM events_fts WHERE events_fts MATCH ?1 LIMIT 1");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, expr); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  return *row;
}

// The form in which the index's tokenizer (porter stemming) stores a word: "invoice" is
// held as "invoic". None when the tokenizer makes no token of it.
Result<std::optional<std::string>> index_form(Store& store, const std::string& word) {
  Connection& conn = store.conn();
  if (auto r = conn.exec(
          "CREATE VIRTUAL TABLE IF NOT EXISTS temp.stem_probe USING fts5(t, "
          "tokenize='porter unicode61 remove_diacritics 2');"
          "CREATE VIRTUAL TABLE IF NOT EXISTS temp.stem_probe_terms USING fts5vocab(temp, "
          "stem_probe, row);"
          "DELETE FROM temp.stem_probe;");
      !r)
    return fail(r.error());
  if (auto r = conn.execute("INSERT INTO temp.stem_probe(t) VALUES (?)", word); !r)
    return fail(r.error());
  auto stmt = conn.prepare("SELECT term FROM temp.stem_probe_terms LIMIT 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(stmt->text(0));
}

std::string utf8_of(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// One look into the vocabulary: the terms in [lo, hi), or the term equal to `lo` when `hi` is
// empty.
struct VocabProbe {
  std::string lo;
  std::string hi;
  auto operator<=>(const VocabProbe&) const = default;
};

// Probes that find every term one edit from `base` (at least four code points) that begins
// with base's first code point, `c`, whose terms all lie below `end`. Such a term is edited
// at its second code point or later. Edited later, it begins with base's first two code
// points: one stretch holds every longer term that does. Edited at the second, it is
// c X base[2..] or c X base[1..] for any X, c base[2..] or c base[2] base[1] base[3..]: each is
// looked up as itself for X a letter or digit of ASCII (what the index's tokenizer keeps of
// ASCII), and three stretches hold every term whose second code point is anything else. The
// stretches leave out the terms of one or two code points that every memory holds in numbers
// ("in", "is", "it"): counting their documents made the look at all of "i" slow.
void add_probes(std::u32string_view base, const std::string& end, std::vector<VocabProbe>& out) {
  const std::string c = utf8_of(base.substr(0, 1));
  std::u32string after_two(base.substr(0, 2));
  ++after_two[1];  // base[1] below U+10FFFF and not before a surrogate: checked by the caller
  out.push_back({utf8_of(base.substr(0, 2)) + "\x01", utf8_of(after_two)});
  const std::string from_2 = utf8_of(base.substr(2));
  const std::string from_1 = utf8_of(base.substr(1));
  for (char x : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789")) {
    if (static_cast<char32_t>(x) == base[1]) continue;  // in the stretch above
    out.push_back({c + x + from_2, {}});
    out.push_back({c + x + from_1, {}});
  }
  out.push_back({c + from_2, {}});
  out.push_back(
      {c + utf8_of(base.substr(2, 1)) + utf8_of(base.substr(1, 1)) + utf8_of(base.substr(3)), {}});
  out.push_back({c + "\x01", c + "0"});
  out.push_back({c + ":", c + "a"});
  out.push_back({c + "{", end});
}

Result<std::vector<std::string>> near_words(Store& store, const std::string& term) {
  std::string w = to_lower(term);
  std::u32string wc = code_points(w);
  if (wc.size() < 5 || !is_alphanumeric(wc[0])) return std::vector<std::string>{};
  if (auto r = store.conn().exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.events_vocab USING "
                                 "fts5vocab(main, events_fts, row);");
      !r)
    return fail(r.error());
  // The vocabulary holds stems, so a typing error is also measured against the typed word
  // as the index would store it: "invocie" is held as "invoci", one swap from "invoic".
  auto stored = index_form(store, w);
  if (!stored) return fail(stored.error());
  std::u32string sc =
      stored->has_value() && **stored != w ? code_points(**stored) : std::u32string();
  char32_t c = wc[0];
  char32_t next = c + 1;
  const bool next_valid = !((next >= 0xD800 && next <= 0xDFFF) || next > 0x10FFFF);
  if (!next_valid) next = 0x10FFFF;
  std::string lo, hi;
  append_utf8(lo, c);
  append_utf8(hi, next);

  // Only terms one edit from the word or its stored form are kept: looked for where they can
  // be, unless a form is too short or its second code point has no successor to end a stretch.
  auto probe_ready = [&](const std::u32string& base) {
    return base.empty() ||
           (base.size() >= 4 && base[0] == c && base[1] < 0x10FFFF && base[1] != 0xD7FF);
  };
  std::vector<VocabProbe> probes;
  if (next_valid && probe_ready(wc) && probe_ready(sc)) {
    add_probes(wc, hi, probes);
    if (!sc.empty()) add_probes(sc, hi, probes);
    // The word and its stored form mostly begin alike: their stretches are looked at once.
    std::sort(probes.begin(), probes.end());
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
  } else {
    probes.push_back({lo, hi});  // every term that begins with the word's first code point
  }
  auto range = store.conn().prepare_cached(
      "SELECT term, doc FROM temp.events_vocab WHERE term >= ?1 AND term < ?2");
  if (!range) return fail(range.error());
  auto equal =
      store.conn().prepare_cached("SELECT term, doc FROM temp.events_vocab WHERE term = ?1");
  if (!equal) return fail(equal.error());
  std::map<std::string, std::int64_t> found;  // in the vocabulary's (byte) order, each once
  for (const VocabProbe& p : probes) {
    Statement& stmt = p.hi.empty() ? **equal : **range;
    stmt.reset();
    if (auto b = p.hi.empty() ? stmt.bind(1, p.lo) : stmt.bind_all(p.lo, p.hi); !b)
      return fail(b.error());
    for (;;) {
      auto row = stmt.step();
      if (!row) return fail(row.error());
      if (!*row) break;
      found.emplace(stmt.text(0), stmt.int64(1));
    }
  }
  struct Near {
    std::string term;
    std::int64_t doc;
  };
  std::vector<Near> kept;
  for (auto& [t, doc] : found) {
    if (t == w) continue;
    std::u32string tc = code_points(t);
    if (one_edit_apart(wc, tc) || (!sc.empty() && one_edit_apart(sc, tc))) kept.push_back({t, doc});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Near& a, const Near& b) { return a.doc > b.doc; });
  std::vector<std::string> out;
  for (size_t i = 0; i < kept.size() && i < 3; ++i) out.push_back(std::move(kept[i].term));
  return out;
}

}  // namespace

std::optional<Group> synonym_group(std::string_view text) {
  for (Group g : kSynonyms)
    for (std::string_view entry : g)
      if (entry == text) return g;
  return std::nullopt;
}

std::vector<TermGroup> build_term_groups(const std::vector<std::string>& terms, bool legacy) {
  std::vector<TermGroup> groups;
  if (legacy) {
    for (const std::string& t : terms) groups.push_back({t, {}});
    return groups;
  }
  size_t i = 0;
  while (i < terms.size()) {
    bool matched = false;
    for (size_t n = 4; n >= 2 && !matched; --n) {
      if (i + n > terms.size()) continue;
      std::string phrase = terms[i];
      for (size_t k = 1; k < n; ++k) phrase += " " + terms[i + k];
      if (auto g = synonym_group(phrase)) {
        groups.push_back(group_of(std::move(phrase), *g));
        i += n;
        matched = true;
      }
    }
    if (matched) continue;
    if (auto g = synonym_group(terms[i]))
      groups.push_back(group_of(terms[i], *g));
    else
      groups.push_back({terms[i], {}});
    ++i;
  }
  return groups;
}

bool one_edit_apart(std::u32string_view w, std::u32string_view t) {
  if (w == t) return false;
  size_t lw = w.size(), lt = t.size();
  if ((lw > lt ? lw - lt : lt - lw) > 1) return false;
  size_t p = 0;
  size_t shorter = std::min(lw, lt);
  while (p < shorter && w[p] == t[p]) ++p;
  if (lw == lt) {
    if (w.substr(p + 1) == t.substr(p + 1)) return true;  // one substitution
    return p + 1 < lw && w[p] == t[p + 1] && w[p + 1] == t[p] && w.substr(p + 2) == t.substr(p + 2);
  }
  if (lt + 1 == lw) return w.substr(p + 1) == t.substr(p);  // t drops w[p]
  return t.substr(p + 1) == w.substr(p);                    // t inserts t[p]
}

Result<std::vector<std::string>> keep_rarest_terms(Store& store, std::vector<std::string> terms) {
  if (terms.size() <= kMaxQueryTerms) return terms;
  if (terms.size() > kMaxLookedAtTerms) terms.resize(kMaxLookedAtTerms);
  constexpr int kCountedUpTo = 1000;
  auto stmt = store.conn().prepare_cached(
      "SELECT count(*) FROM (SELECT rowid FROM events_fts WHERE events_fts MATCH ?1 LIMIT " +
      std::to_string(kCountedUpTo) + ")");
  if (!stmt) return fail(stmt.error());
  std::vector<std::pair<std::int64_t, size_t>> counted;  // (events holding it, position)
  for (size_t i = 0; i < terms.size(); ++i) {
    (*stmt)->reset();
    if (auto b = (*stmt)->bind(1, fts_term(terms[i], false, false)); !b) return fail(b.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    counted.emplace_back(*row ? (*stmt)->int64(0) : 0, i);
  }
  std::stable_sort(counted.begin(), counted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> kept;
  for (size_t k = 0; k < kMaxQueryTerms; ++k) kept.push_back(counted[k].second);
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> out;
  for (size_t i : kept) out.push_back(std::move(terms[i]));
  return out;
}

Result<void> expand_from_vocabulary(Store& store, std::vector<TermGroup>& groups) {
  size_t widened = 0;
  for (size_t k = 0; k < groups.size() && widened < kMaxWidenedWords; ++k) {
    TermGroup& g = groups[k];
    if (g.term.find(' ') != std::string::npos || char_count(g.term) < 5 || is_digits(g.term))
      continue;
    auto known = index_holds(store, g.term, k + 1 == groups.size());
    if (!known) return fail(known.error());
    if (*known) continue;
    ++widened;
    auto near = near_words(store, g.term);
    if (!near) return fail(near.error());
    for (std::string& word : *near) g.alternatives.push_back(std::move(word));
  }
  return {};
}

std::vector<std::string> highlight_words(const std::vector<std::string>& terms,
                                         const std::vector<TermGroup>& groups) {
  std::vector<std::string> words;
  auto add = [&](std::string_view word) {
    words.emplace_back(word);
    words.push_back(stem(word));
  };
  for (const std::string& t : terms) add(t);
  for (const TermGroup& g : groups) {
    for (const std::string& alt : g.alternatives) {
      size_t pos = 0;
      std::string_view rest = alt;
      while (pos < rest.size()) {
        size_t start = pos;
        size_t next = pos;
        while (next < rest.size()) {
          size_t probe = next;
          if (is_white_space(decode_utf8(rest, probe))) break;
          next = probe;
        }
        if (next > start) add(rest.substr(start, next - start));
        pos = next;
        if (pos < rest.size()) decode_utf8(rest, pos);  // skip the white space
      }
    }
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

}  // namespace vellumark
