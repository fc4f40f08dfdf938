#pragma once
// Plain text of document files, for storing with a file's event, searching and embedding.
//
// Handles PDF (poppler, in a program of its own under time and memory limits: see
// core/text/pdf_extraction.h; only the first pages that give kMaxExtractChars are read), Word DOCX
// (the main document part read out of the ZIP container by a single tag scan), RTF (control words
// and braces stripped) and plain text (txt, md, markdown, csv). The extension decides the kind,
// compared after lower-casing.
//
// Every failure is "no text": an unreadable or vanished file, a file of 0 bytes or over
// kMaxExtractFileBytes, a PDF that is damaged, not a PDF or needs a password, a DOCX that is
// not a ZIP or whose document part is missing, encrypted or not UTF-8, an RTF that is not
// UTF-8. Plain text files are decoded leniently (invalid sequences become U+FFFD), so a
// UTF-16 file still gives text.
//
// The result is whitespace-normalised (runs of Unicode White_Space become one space, none
// at the ends), never empty, and at most kMaxExtractChars characters long.
//
// Thread-safe: no shared mutable state.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vellumark {

inline constexpr std::uintmax_t kMaxExtractFileBytes = 31'457'280;  // 30 MiB
// Only this much of a DOCX's main document part is read; a larger part gives the text of
// its first 40 MiB.
inline constexpr std::size_t kMaxDocxPartBytes = 41'943'040;
inline constexpr std::size_t kMaxExtractChars = 20'000;

struct Extraction {
  std::optional<std::string> text;
  // The PDF reader was stopped by its time or memory limits or its deadline, or died: the
  // document gives no text, and another try would end the same way.
  bool stopped = false;
};

Extraction extract_document(const std::filesystem::path& path);

// The text of extract_document alone.
std::optional<std::string> extract_text(const std::filesystem::path& path);

}  // namespace vellumark
