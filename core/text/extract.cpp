#include "core/text/extract.h"

#include <zip.h>

#include <array>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/store/event.h"
#include "core/text/pdf_extraction.h"

namespace vellumark {
namespace {

// The text after the last dot of the file name; none when there is no dot or the only dot
// leads the name (".profile").
std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.empty() || !is_valid_utf8(ext)) return std::nullopt;
  return to_lower(ext);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::uintmax_t size_hint) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  data.reserve(static_cast<size_t>(size_hint));
  std::array<char, 1 << 16> buffer;
  while (in) {
    in.read(buffer.data(), buffer.size());
    data.append(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return data;
}

// ---- PDF ----

// Read by the reader program under limits (core/text/pdf_extraction.h). A reader that could
// not be started at all leaves the document without text but not stopped: another start
// may find the program.
Extraction pdf_text(const std::filesystem::path& path) {
  PdfLimits limits;
  limits.enough_chars = kMaxExtractChars;
  auto reading = read_pdf_isolated(path, limits);
  if (!reading) {
    logger("vellumark_core::extract")->warn("PDF text not read: {}", to_string(reading.error()));
    return {};
  }
  return {std::move(reading->text), reading->stopped};
}

// ---- DOCX ----

struct ZipArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Drops a multi-byte sequence cut off by the end of the text, so that a read stopped at a
// byte limit does not turn a valid document into an invalid one.
void drop_cut_sequence(std::string& text) {
  size_t start = floor_char_boundary(text, text.empty() ? 0 : text.size() - 1);
  if (start >= text.size()) return;
  unsigned char lead = static_cast<unsigned char>(text[start]);
  size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
  if (lead >= 0x80 && (lead & 0xC0) != 0x80 && start + len > text.size()) text.resize(start);
}

// The first kMaxDocxPartBytes of "word/document.xml"; none when the archive or the entry
// cannot be opened or read (not a ZIP, entry missing or encrypted, unknown compression,
// damaged data).
std::optional<std::string> read_document_part(const std::filesystem::path& path) {
  int error = 0;
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return std::nullopt;
  constexpr const char* kPart = "word/document.xml";
  zip_stat_t stat;
  zip_stat_init(&stat);
  size_t expected = 0;
  if (zip_stat(archive.get(), kPart, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
    expected = static_cast<size_t>(std::min<zip_uint64_t>(stat.size, kMaxDocxPartBytes));
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive.get(), kPart, 0));
  if (!file) return std::nullopt;

  // Read straight into the string, growing it by chunks; the stated size is only a hint.
  constexpr size_t kChunk = size_t{1} << 16;
  std::string data;
  data.reserve(std::min(expected + kChunk, kMaxDocxPartBytes));  // room for the last, empty read
  size_t filled = 0;
  while (filled < kMaxDocxPartBytes) {
    size_t want = std::min(kChunk, kMaxDocxPartBytes - filled);
    data.resize(filled + want);
    zip_int64_t got = zip_fread(file.get(), data.data() + filled, want);
    if (got < 0) return std::nullopt;
    filled += static_cast<size_t>(got);
    if (got == 0) break;
  }
  data.resize(filled);
  if (data.size() == kMaxDocxPartBytes) drop_cut_sequence(data);
  return data;
}

// What a closing '>' does, decided by the trimmed text of the tag it closes.
void apply_tag(std::string_view tag, bool& in_run, std::string& out) {
  if (tag.starts_with("w:t") && !tag.starts_with("w:tab") && !tag.starts_with("w:tbl") &&
      !tag.starts_with("w:tc") && !tag.starts_with("w:tr")) {
    in_run = !tag.ends_with('/');  // <w:t/> is an empty run
  } else if (tag == "/w:t") {
    in_run = false;
  } else if (tag == "/w:p" || tag == "w:br") {
    out += ' ';
  } else if (tag.size() > 4 && (tag.starts_with("w:br") || tag.starts_with("w:tab"))) {
    out += ' ';
  }
}

// The tag text without surrounding white space. Tags nearly always start and end with a
// visible ASCII character, which spares the Unicode look-up.
std::string_view trim_tag(std::string_view tag) {
  auto visible = [](char c) { return c > ' ' && c < 0x7F; };
  if (!tag.empty() && visible(tag.front()) && visible(tag.back())) return tag;
  return trim(tag);
}

// One pass over the document XML collecting the characters inside text runs, with a space
// for each paragraph end, line break and tab. '<' and '>' are ASCII, so a byte-wise walk
// never splits a character; the bytes between two of them are taken as one span.
std::string scan_document_xml(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() / 4);
  std::string tag;
  bool in_tag = false;
  bool in_run = false;
  size_t pos = 0;
  while (pos < xml.size()) {
    size_t next = pos;
    while (next < xml.size() && xml[next] != '<' && xml[next] != '>') ++next;
    if (in_tag)
      tag.append(xml.substr(pos, next - pos));
    else if (in_run)
      out.append(xml.substr(pos, next - pos));
    if (next == xml.size()) break;
    if (xml[next] == '<') {
      tag.clear();
      in_tag = true;
    } else {
      // A stray '>' in running text also lands here and re-reads the last tag, which keeps
      // the run going.
      in_tag = false;
      apply_tag(trim_tag(tag), in_run, out);
    }
    pos = next + 1;
  }
  return out;
}

// The five predefined XML entities, decoded in one pass: "&amp;lt;" becomes "&lt;".
std::string decode_xml_entities(std::string_view text) {
  struct Entity {
    std::string_view name;
    char value;
  };
  static constexpr std::array<Entity, 5> kEntities = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    pos = amp + 1;
    char decoded = '&';
    for (const Entity& e : kEntities) {
      if (text.substr(amp).starts_with(e.name)) {
        decoded = e.value;
        pos = amp + e.name.size();
        break;
      }
    }
    out += decoded;
  }
  return out;
}

std::optional<std::string> docx_text(const std::filesystem::path& path) {
  auto part = read_document_part(path);
  if (!part || !is_valid_utf8(*part)) return std::nullopt;
  return decode_xml_entities(scan_document_xml(*part));
}

// ---- RTF ----

// Drops braces and control sequences (a backslash, then letters, digits and hyphens, then
// one optional space). Destination groups such as the font table are not skipped.
std::string strip_rtf(std::string_view rtf) {
  std::string out;
  out.reserve(rtf.size());
  size_t pos = 0;
  while (pos < rtf.size()) {
    char c = rtf[pos];
    if (c == '{' || c == '}') {
      ++pos;
    } else if (c == '\\') {
      ++pos;
      while (pos < rtf.size()) {
        size_t next = pos;
        char32_t ch = decode_utf8(rtf, next);
        if (ch != U'-' && !is_alphanumeric(ch)) break;
        pos = next;
      }
      if (pos < rtf.size() && rtf[pos] == ' ') ++pos;
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

std::optional<std::string> rtf_text(const std::filesystem::path& path, std::uintmax_t size) {
  auto data = read_whole_file(path, size);
  if (!data || !is_valid_utf8(*data)) return std::nullopt;
  return strip_rtf(*data);
}

// ---- finish ----

bool is_space_at(std::string_view text, size_t& pos) {
  unsigned char b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    return b == ' ' || (b >= '\t' && b <= '\r');
  }
  return is_white_space(decode_utf8(text, pos));
}

// Joins the whitespace-separated pieces with single spaces and keeps the first
// kMaxExtractChars characters of that; none when nothing but whitespace is left.
std::optional<std::string> normalise(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kMaxExtractChars * 4));
  size_t chars = 0;
  bool space_pending = false;
  size_t pos = 0;
  while (pos < text.size() && chars < kMaxExtractChars) {
    size_t start = pos;
    if (is_space_at(text, pos)) {
      space_pending = !out.empty();
      continue;
    }
    if (space_pending) {
      out += ' ';
      space_pending = false;
      if (++chars == kMaxExtractChars) break;
    }
    out.append(text.substr(start, pos - start));
    ++chars;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

Extraction extract_document(const std::filesystem::path& path) {
  auto ext = lower_extension(path);
  if (!ext || !can_extract_text(*ext)) return {};
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxExtractFileBytes) return {};

  std::optional<std::string> raw;
  if (*ext == "pdf") {
    Extraction pdf = pdf_text(path);
    if (pdf.stopped || !pdf.text) return pdf;
    raw = std::move(pdf.text);
  } else if (*ext == "docx") {
    raw = docx_text(path);
  } else if (*ext == "rtf") {
    raw = rtf_text(path, size);
  } else if (auto data = read_whole_file(path, size)) {
    raw = to_valid_utf8(*data);
  }
  if (!raw) return {};
  return {normalise(*raw), false};
}

std::optional<std::string> extract_text(const std::filesystem::path& path) {
  return extract_document(path).text;
}

}  // namespace vellumark
