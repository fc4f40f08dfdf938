/*
 * Decides a file's category by fixed rules in order, and reads two facts: a URL's host, and a
 * file's size and time. classify_file settles what the extension, the start of the name or the
 * caller's flag can decide; documents, and pictures with enough text, go on to by_text, which
 * scores name and text against both word tables with keyword_score. The higher score picks the
 * category and, through confidence_of, the confidence. No state is kept between calls.
 */
#include "core/text/classify.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "core/base/unicode.h"
#include "core/base/url.h"

namespace vellumark {

namespace {

// Entries that contain one another add up: one "tax invoice" scores 4 for itself and 3 for the
// "invoice" in it, 7 in all. Entries must be lower case, since by_text lower-cases what it
// searches.
constexpr std::array<Keyword, 15> kInvoiceWords{{
    {"tax invoice", 4},
    {"invoice", 3},
    {"amount due", 3},
    {"balance due", 3},
    {"receipt", 3},
    {"order confirmation", 3},
    {"payment received", 3},
    {"bill to", 2},
    {"gst", 2},
    {"gstin", 2},
    {"subtotal", 2},
    {"order", 1},
    {"total", 1},
    {"qty", 1},
    {"paid", 1},
}};

// One "application form" gives 3 + 1 = 4, just enough for by_text to choose contracts.
constexpr std::array<Keyword, 12> kContractWords{{
    {"terms and conditions", 3},
    {"agreement", 3},
    {"contract", 3},
    {"hereby", 2},
    {"signature", 2},
    {"signed", 1},
    {"terms", 2},
    {"applicant", 1},
    {"declaration", 1},
    {"application form", 3},
    {"form", 1},
    {"party", 1},
}};

constexpr std::array<std::string_view, 7> kInstallerExts{"dmg",  "pkg",  "exe", "msi",
                                                         "msix", "appx", "deb"};
constexpr std::array<std::string_view, 16> kDocumentExts{
    "pdf", "doc",  "docx", "txt",     "md",  "rtf",  "pages", "odt",
    "xls", "xlsx", "csv",  "numbers", "ppt", "pptx", "key",   "epub"};
// Pictures are read for invoice and contract words when they carry text.
constexpr std::array<std::string_view, 10> kPictureExts{"jpg",  "jpeg", "png", "gif",  "webp",
                                                        "heic", "heif", "tif", "tiff", "bmp"};
// Videos and audio are media whatever text they carry.
constexpr std::array<std::string_view, 9> kVideoAudioExts{"mp4",  "mov", "m4v", "mkv", "avi",
                                                          "webm", "mp3", "m4a", "wav"};

constexpr size_t kTextChars = 6000;
constexpr size_t kShortTextBytes = 60;

template <size_t N>
bool one_of(std::string_view ext, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// pos - 1 may fall inside a multi-byte character, so the position moves back to that character's
// first byte before decoding.
bool alphanumeric_before(std::string_view text, size_t pos) {
  if (pos == 0) return false;
  size_t at = floor_char_boundary(text, pos - 1);
  return is_alphanumeric(decode_utf8(text, at));
}

bool alphanumeric_at(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  return is_alphanumeric(decode_utf8(text, pos));
}

// A score of 6 gives 0.67 and 9 or more gives 1; 4, the lowest that by_text accepts, would give
// 0.44 and is raised to 0.5.
float confidence_of(std::uint32_t score) {
  return std::max(0.5f, std::min(static_cast<float>(score) / 9.0f, 1.0f));
}

std::optional<FileClass> by_text(std::string_view lower_name, std::string_view text,
                                 FileCategory fallback) {
  std::string scored;
  std::string lower_text = to_lower(take_chars(text, kTextChars));
  scored.reserve(2 * lower_name.size() + 2 + lower_text.size());
  // The name counts twice.
  scored.append(lower_name).append(" ").append(lower_name).append(" ").append(lower_text);
  std::uint32_t inv = keyword_score(scored, kInvoiceWords);
  std::uint32_t con = keyword_score(scored, kContractWords);
  // An invoice score of 4 or more that is below the contract score falls through, and the contract
  // score, being higher, passes the next test.
  if (inv >= 4 && inv >= con) return FileClass{FileCategory::invoices, confidence_of(inv)};
  if (con >= 4) return FileClass{FileCategory::contracts, confidence_of(con)};
  return FileClass{fallback, fallback == FileCategory::media ? 0.9f : 0.5f};
}

}  // namespace

std::string_view to_string(FileCategory category) {
  switch (category) {
    case FileCategory::invoices:
      return "invoices";
    case FileCategory::contracts:
      return "contracts";
    case FileCategory::screenshots:
      return "screenshots";
    case FileCategory::media:
      return "media";
    case FileCategory::documents:
      return "documents";
    case FileCategory::installers:
      return "installers";
  }
  return "";
}

std::span<const Keyword> invoice_keywords() {
  return kInvoiceWords;
}
std::span<const Keyword> contract_keywords() {
  return kContractWords;
}

// The order matters: an installer stays one even when the caller flags a screenshot, and a
// screenshot wins over its extension and text, so a flagged pdf is not scored. An extension in
// none of the lists, such as zip, gives none whatever the text says.
std::optional<FileClass> classify_file(std::string_view name, std::string_view ext,
                                       std::string_view text, bool is_screenshot) {
  const std::string lower_ext = ascii_lower(ext);
  const std::string lower_name = to_lower(name);
  if (one_of(lower_ext, kInstallerExts)) return FileClass{FileCategory::installers, 0.95f};
  if (is_screenshot || lower_name.starts_with("screenshot") ||
      lower_name.starts_with("screen shot"))
    return FileClass{FileCategory::screenshots, 0.95f};
  if (one_of(lower_ext, kDocumentExts)) return by_text(lower_name, text, FileCategory::documents);
  const bool picture = one_of(lower_ext, kPictureExts);
  if (!picture && !one_of(lower_ext, kVideoAudioExts)) return std::nullopt;
  // The limit counts bytes, not characters: 60 bytes of text are not read, 61 are, unless they are
  // all blank.
  if (!picture || text.size() <= kShortTextBytes || trim(text).empty())
    return FileClass{FileCategory::media, 0.9f};
  return by_text(lower_name, text, FileCategory::media);
}

std::uint32_t keyword_score(std::string_view text, std::span<const Keyword> table) {
  std::uint32_t score = 0;
  for (const Keyword& k : table) {
    // An empty word would be found at the same place again and again, since the search moves on by
    // the word's length.
    if (k.word.empty()) continue;
    std::uint32_t count = 0;
    for (size_t at = text.find(k.word); at != std::string_view::npos && count < 3;
         at = text.find(k.word, at + k.word.size())) {
      if (!alphanumeric_before(text, at) && !alphanumeric_at(text, at + k.word.size())) ++count;
    }
    score += k.weight * std::min<std::uint32_t>(count, 2);
  }
  return score;
}

std::optional<std::string> host_of(std::optional<std::string_view> url) {
  if (!url) return std::nullopt;
  auto parsed = parse_url(*url);
  // A URL such as a mailto: one can parse and still have no host.
  if (!parsed || !parsed->has_host()) return std::nullopt;
  return parsed->host();
}

std::optional<FileStat> file_stat(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return FileStat{static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

}  // namespace vellumark
