/*
 * Turns a typed query into the conditions and terms that a search runs on. bounded_query limits
 * the size of the text, read_source_mention takes a phrase naming a source out of the parsed text,
 * build_filter combines the parsed kinds, source, time range and caller's options into an event
 * filter, and query_terms yields the words to look for. read_source_mention changes parsed.text,
 * so the terms have to be read after it if the source's name is not to be searched for as well.
 * The tables at the top supply the hosts, extensions and words used along the way.
 */
#include "core/search/query.h"

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/text/intent.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

constexpr std::string_view kWhatsapp[] = {"web.whatsapp.com", "whatsapp.net"};
constexpr std::string_view kGmail[] = {"mail.google.com"};
constexpr std::string_view kOutlook[] = {"outlook.live.com", "outlook.office.com",
                                         "outlook.office365.com"};
// Repeats the Gmail and Outlook hosts beside those of other mail services. A host added to one of
// those lists must be added here too, or the general "email" source will miss it.
constexpr std::string_view kEmail[] = {
    "mail.google.com", "outlook.live.com", "outlook.office.com", "outlook.office365.com",
    "mail.yahoo.com",  "mail.proton.me",   "mail.aol.com"};
constexpr std::string_view kChatgpt[] = {"chatgpt.com", "chat.openai.com", "openai.com"};
constexpr std::string_view kClaude[] = {"claude.ai"};
constexpr std::string_view kTelegram[] = {"telegram.org"};
constexpr std::string_view kSlack[] = {"slack.com"};
constexpr std::string_view kDrive[] = {"drive.google.com", "docs.google.com",
                                       "drive.usercontent.google.com"};
constexpr std::string_view kDropbox[] = {"dropbox.com", "dropboxusercontent.com"};
constexpr std::string_view kOnedrive[] = {"onedrive.live.com", "sharepoint.com", "1drv.ms"};
constexpr std::string_view kNotion[] = {"notion.so", "notion.site"};
constexpr std::string_view kGithub[] = {"github.com", "githubusercontent.com"};
constexpr std::string_view kFigma[] = {"figma.com"};
constexpr std::string_view kLinkedin[] = {"linkedin.com"};

// A key must equal the one used in source_aliases(), since read_source_mention joins the two
// tables by it. The label is what applied_filters shows, as in "From Gmail".
constexpr std::array<SourceRow, 15> kSources = {{
    {"whatsapp", "WhatsApp", kWhatsapp},
    {"gmail", "Gmail", kGmail},
    {"outlook", "Outlook", kOutlook},
    {"email", "email", kEmail},
    {"chatgpt", "ChatGPT", kChatgpt},
    {"claude", "Claude", kClaude},
    {"telegram", "Telegram", kTelegram},
    {"slack", "Slack", kSlack},
    {"drive", "Google Drive", kDrive},
    {"dropbox", "Dropbox", kDropbox},
    {"onedrive", "OneDrive", kOnedrive},
    {"notion", "Notion", kNotion},
    {"github", "GitHub", kGithub},
    {"figma", "Figma", kFigma},
    {"linkedin", "LinkedIn", kLinkedin},
}};

// These ids are compared as plain strings in sources_for_kind and event_matches_kind, so a new or
// renamed kind has to be changed in all three places.
constexpr std::array<ResultKind, 8> kResultKinds = {{
    {"files", "Files"},
    {"web", "Web pages"},
    {"screenshots", "Screenshots"},
    {"media", "Photos & videos"},
    {"downloads", "Downloads"},
    {"copied", "Copied text"},
    {"notes", "Notes"},
    {"apps", "Apps"},
}};

// Matched exactly against the event's extension, so entries are lower case and have no dot. This
// list alone separates "media" from "files".
constexpr std::string_view kMediaExtensions[] = {
    "jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "tif", "tiff", "bmp", "svg",  "raw", "dng",
    "mp4", "mov",  "m4v", "avi", "mkv",  "webm", "mp3",  "m4a", "wav",  "aac", "flac", "ogg"};

constexpr std::string_view kMediaWords[] = {
    "pic",    "pics",   "scan",    "snap",    "photo",    "image",      "scans",      "photos",
    "images", "selfie", "picture", "scanned", "pictures", "screenshot", "screenshots"};

// Rows with fewer than nine words leave empty strings in the remaining slots, which doc_kinds_of
// must not take for a match.
struct DocKindWords {
  DocKind kind;
  std::array<std::string_view, 9> words;
};
const DocKindWords kDocKindWords[] = {
    {DocKind::invoice,
     {"bill", "bills", "invoice", "invoices", "receipt", "receipts", "challan", "raseed"}},
    {DocKind::contract, {"deed", "lease", "rental", "kiraya", "tenancy", "contract", "agreement"}},
    {DocKind::id_document,
     {"pan", "card", "adhar", "uidai", "aadhar", "aadhaar", "licence", "license", "passport"}},
    {DocKind::prescription, {"rx", "prescription"}},
    {DocKind::meeting_notes, {"note", "memo", "notes", "minutes"}},
    {DocKind::payslip, {"slip", "salary", "payslip"}},
};

constexpr std::string_view kSpreadsheetExts[] = {"xls", "xlsx", "csv", "numbers", "ods", "tsv"};
constexpr std::string_view kDocumentExts[] = {"pdf", "doc",   "docx", "txt", "md",
                                              "rtf", "pages", "odt",  "epub"};

template <typename Range>
bool contains(const Range& range, std::string_view value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

// Rebuilds the text with single spaces and without the pieces that is_query_word rejects.
std::string join_words(std::string_view text) {
  std::string out;
  for (std::string_view w : query_words(text)) {
    if (!out.empty()) out += ' ';
    out.append(w);
  }
  return out;
}

// The words are views into `text`, which must outlive them. For "a  b" the first pass takes "a"
// and steps over one space, the second finds no word and steps over the other, and the third takes
// "b".
std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos, end = pos;
    while (end < text.size()) {
      size_t next = end;
      if (is_white_space(decode_utf8(text, next))) break;
      end = next;
    }
    if (end > start) words.push_back(text.substr(start, end - start));
    pos = end;
    // Steps over one white-space character, whatever its length in bytes. Without it the loop
    // would stay at the same place forever.
    if (pos < text.size()) decode_utf8(text, pos);
  }
  return words;
}

}  // namespace

// The enum value is the index, so the names must stay in the order of QueryKind, and a new kind
// needs a name here.
std::string_view query_kind_name(QueryKind kind) {
  static constexpr std::string_view kNames[] = {"screenshot",  "pdf",      "download", "code",
                                                "spreadsheet", "document", "web",      "video"};
  return kNames[static_cast<size_t>(kind)];
}

OrderedJson to_json(const ParsedQuery& parsed) {
  OrderedJson j = OrderedJson::object();
  j["text"] = parsed.text;
  if (parsed.range)
    j["range"] = OrderedJson{{"start", format_rfc3339(parsed.range->start)},
                             {"end", format_rfc3339(parsed.range->end)}};
  else
    j["range"] = nullptr;
  j["moment"] = parsed.moment ? OrderedJson(format_rfc3339(*parsed.moment)) : OrderedJson(nullptr);
  OrderedJson kinds = OrderedJson::array();
  for (QueryKind k : parsed.kinds) kinds.push_back(query_kind_name(k));
  j["kinds"] = std::move(kinds);
  j["is_activity_question"] = parsed.is_activity_question;
  return j;
}

std::span<const SourceRow> source_table() {
  return kSources;
}
std::span<const ResultKind> result_kinds() {
  return kResultKinds;
}

// Gives a coarse choice by source type. "files" and "media" get the same list and are told apart
// only by event_matches_kind; "screenshots" includes the clipboard because a copied item may refer
// to a screenshot. An unknown id gives an empty list, which build_filter treats as no kind at all.
std::vector<SourceType> sources_for_kind(std::string_view id) {
  using S = SourceType;
  if (id == "files" || id == "media") return {S::file, S::document, S::download};
  if (id == "web") return {S::browser};
  if (id == "screenshots") return {S::screenshot, S::clipboard};
  if (id == "downloads") return {S::download};
  if (id == "copied") return {S::clipboard};
  if (id == "notes") return {S::note};
  if (id == "apps") return {S::application};
  return {};
}

// An event without an extension is not media, so a file-like one counts under "files".
bool is_media_file(const Event& e) {
  auto ext = e.file_ext();
  return ext && contains(kMediaExtensions, *ext);
}

// Kinds can overlap: a downloaded PDF matches both "files" and "downloads". A clipboard event with
// a screenshot reference matches "screenshots" and not "copied". An unknown id lets every event
// through.
bool event_matches_kind(const Event& e, std::string_view id) {
  using S = SourceType;
  S s = e.source_type;
  bool filelike = s == S::file || s == S::download || s == S::document;
  if (id == "files") return filelike && !is_media_file(e);
  if (id == "web") return s == S::browser;
  if (id == "screenshots")
    return s == S::screenshot || (s == S::clipboard && e.screenshot_reference);
  if (id == "media") return filelike && is_media_file(e);
  if (id == "downloads") return s == S::download;
  if (id == "copied") return s == S::clipboard && !e.screenshot_reference;
  if (id == "notes") return s == S::note;
  if (id == "apps") return s == S::application;
  return true;
}

bool is_media_word(std::string_view term) {
  return contains(kMediaWords, term);
}

bool is_media_query(const std::vector<std::string>& terms) {
  return std::any_of(terms.begin(), terms.end(),
                     [](const std::string& t) { return is_media_word(t); });
}

// Kinds come in the order the terms first name them, each once: "rental", "invoice", "bill" gives
// contract, then invoice.
std::vector<DocKind> doc_kinds_of(const std::vector<std::string>& terms) {
  std::vector<DocKind> kinds;
  for (const std::string& t : terms) {
    for (const DocKindWords& row : kDocKindWords) {
      if (!contains(row.words, t) || t.empty()) continue;
      if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end()) kinds.push_back(row.kind);
    }
  }
  return kinds;
}

namespace {

// The length of the longest start of `text` within `limit` bytes that ends at a character
// boundary.
std::size_t cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[end] is the first byte that would be cut off. With a limit of 4, "abc" followed by a
  // two-byte letter has that letter's second byte there, so the end moves back to 3 and the whole
  // letter goes.
  std::size_t end = limit;
  // A UTF-8 continuation byte (10xxxxxx) is never where a character begins.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

// The total limit is applied first and the limit per word after it, so an overlong word loses its
// tail while the words behind it stay.
std::string bounded_query(std::string_view query) {
  query = query.substr(0, cut_at_character(query, kMaxQueryBytes));
  std::string out;
  out.reserve(query.size());
  std::size_t pos = 0;
  while (pos < query.size()) {
    // A run of white space is kept as it is; a word keeps its first kMaxWordBytes.
    std::size_t end = pos;
    bool space = false;
    {
      std::size_t probe = pos;
      space = is_white_space(decode_utf8(query, probe));
    }
    // The first character always agrees with `space`, so each run holds at least one character and
    // the outer loop moves on.
    while (end < query.size()) {
      std::size_t next = end;
      if (is_white_space(decode_utf8(query, next)) != space) break;
      end = next;
    }
    std::string_view piece = query.substr(pos, end - pos);
    if (!space) piece = piece.substr(0, cut_at_character(piece, kMaxWordBytes));
    out.append(piece);
    pos = end;
  }
  return out;
}

std::vector<std::string_view> query_words(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view w : split_white(text))
    if (is_query_word(w)) out.push_back(w);
  return out;
}

// Returns null and leaves parsed.text as it was when there is no mention or its name is unknown.
// Otherwise the mention is removed from the text and the returned row points into the static
// table.
const SourceRow* read_source_mention(ParsedQuery& parsed) {
  auto m = source_mention_pattern().find(parsed.text);
  if (!m) return nullptr;
  // The lowered text is named: the words are views into it, and a temporary in a range-for's
  // range would be gone before the first word is read.
  const std::string lowered = to_lower(m->group(1));
  std::string alias;
  // Runs of white space become single spaces, so an alias of several words matches however it was
  // spaced.
  for (std::string_view piece : split_white(lowered)) {
    if (!alias.empty()) alias += ' ';
    alias.append(piece);
  }
  const SourceRow* row = nullptr;
  // The first entry holding the alias decides. If its key has no row in kSources, the result is
  // still null.
  for (const SourceAliases& entry : source_aliases()) {
    if (!contains(entry.aliases, alias)) continue;
    for (const SourceRow& candidate : kSources)
      if (candidate.key == entry.key) row = &candidate;
    break;
  }
  if (row == nullptr) return nullptr;
  // The match positions refer to the old text, so both halves are copied before it is replaced.
  // The space keeps the words on either side of the mention from running together.
  std::string joint = parsed.text.substr(0, m->start()) + " " + parsed.text.substr(m->end());
  parsed.text = join_words(joint);
  return row;
}

// The order of the steps matters: what the query asks for is collected first, then the kind option
// narrows or replaces it, and the last two steps add only what is still open.
QueryFilter build_filter(const ParsedQuery& parsed, const SourceRow* source,
                         const SearchOptions& options, DateTime now) {
  QueryFilter out;
  EventFilter& f = out.filter;
  for (QueryKind k : parsed.kinds) {
    switch (k) {
      case QueryKind::Screenshot:
        f.sources.push_back(SourceType::screenshot);
        break;
      case QueryKind::Pdf:
        f.file_exts.emplace_back("pdf");
        break;
      case QueryKind::Download:
        f.sources.push_back(SourceType::download);
        break;
      case QueryKind::Spreadsheet:
        for (std::string_view e : kSpreadsheetExts) f.file_exts.emplace_back(e);
        break;
      case QueryKind::Document:
        for (std::string_view e : kDocumentExts) f.file_exts.emplace_back(e);
        break;
      case QueryKind::Webpage:
        f.sources.push_back(SourceType::browser);
        break;
      // These two kinds add no condition to the filter.
      case QueryKind::Code:
      case QueryKind::Video:
        break;
    }
  }
  if (source != nullptr)
    for (std::string_view host : source->hosts) f.domains.emplace_back(host);
  if (parsed.range) f.time_range = TimeWindow{parsed.range->start, parsed.range->end};
  if (options.kind) {
    std::vector<SourceType> allowed = sources_for_kind(*options.kind);
    if (!allowed.empty()) {
      std::vector<SourceType> kept;
      for (SourceType s : f.sources)
        if (std::find(allowed.begin(), allowed.end(), s) != allowed.end()) kept.push_back(s);
      // The option wins when it shares no source with the query. Screenshots in the query with the
      // option "files" leave nothing in `kept`, so the sources become file, document and download,
      // and the extensions are dropped. With the option "screenshots" the screenshot source stays
      // and the clipboard is not added.
      if (kept.empty()) {
        f.sources = allowed;
        f.file_exts.clear();
      } else {
        f.sources = std::move(kept);
      }
      out.kind = *options.kind;
    }
  }
  // "notes about kubernetes" reads "notes" as a document word; notes themselves have no
  // extension, so the document kind admits them by their source as well. A kind option has
  // already chosen the sources, and then decides alone.
  if (!out.kind &&
      std::find(parsed.kinds.begin(), parsed.kinds.end(), QueryKind::Document) !=
          parsed.kinds.end() &&
      std::find(f.sources.begin(), f.sources.end(), SourceType::note) == f.sources.end())
    f.sources.push_back(SourceType::note);
  // A time range found in the query takes precedence over the option.
  if (!f.time_range && options.since_days && *options.since_days > 0) {
    // Capped far beyond any memory's age so that no caller's number can overflow the clock.
    std::int64_t days = std::min<std::int64_t>(*options.since_days, 3'650'000);
    // The window ends a minute after `now` and its length is counted back from that end, not from
    // midnight: 7 days start at now + 60 s - 604800 s.
    DateTime end = now + std::chrono::seconds(60);
    DateTime start = end - std::chrono::seconds(days * 86400);
    f.time_range = TimeWindow{start, end};
  }
  return out;
}

// Terms keep the order of their first appearance, and repeats are dropped.
std::vector<std::string> query_terms(const ParsedQuery& parsed, std::string_view typed,
                                     bool legacy) {
  std::vector<std::string> terms;
  for (std::string& t : tokenize(parsed.text, !legacy))
    if (std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(std::move(t));
  // Parsing may have taken "notes" out of the text, so it is restored when the typed query held
  // it. It goes to the end and so becomes the term that fts_terms_expression marks as the last
  // one, which may match as a prefix.
  if (!legacy && std::find(terms.begin(), terms.end(), "notes") == terms.end()) {
    std::vector<std::string> typed_terms = tokenize(typed, true);
    if (std::find(typed_terms.begin(), typed_terms.end(), "notes") != typed_terms.end())
      terms.emplace_back("notes");
  }
  return terms;
}

OrderedJson to_json(const AppliedFilter& a) {
  return OrderedJson{{"kind", a.kind}, {"label", a.label}};
}

// The time label is cut from the typed text, so it shows the user's own words. If the pattern
// finds no phrase there, no time entry is made even though a range is set.
std::vector<AppliedFilter> applied_filters(const ParsedQuery& parsed, std::string_view typed,
                                           const SourceRow* source) {
  std::vector<AppliedFilter> out;
  if (parsed.range) {
    if (auto m = time_phrase_pattern().find(typed)) {
      std::string_view phrase = trim(m->group(1));
      // "in march" becomes "march" here and "March" below.
      if (phrase.size() > 2 && (phrase.starts_with("in ") || phrase.starts_with("In ")))
        phrase.remove_prefix(3);
      if (!phrase.empty()) {
        // Decodes a whole character rather than taking a byte, so an accented first letter is
        // raised correctly. `first` then holds its length in bytes, where the rest of the phrase
        // begins.
        size_t first = 0;
        char32_t c = decode_utf8(phrase, first);
        std::string head;
        append_utf8(head, c);
        out.push_back({"time", to_upper(head) + std::string(phrase.substr(first))});
      }
    }
  }
  if (source != nullptr) out.push_back({"source", "From " + std::string(source->label)});
  return out;
}

}  // namespace vellumark
