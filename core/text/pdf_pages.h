#pragma once
// The text of a PDF's pages in reading order, read with poppler in the calling process.
//
// Poppler's layout of a page can take minutes on a small hostile file (text drawn over
// itself many times), so the application never calls this itself: the PDF reader program
// (core/text/pdf_reader) does, under time and memory limits, and extract_text starts that
// program (core/text/pdf_extraction.h). This is what runs inside it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumark {

// The pages' text with every run of white space (page breaks included) written as one
// space, read page by page only until `enough_chars` characters other than white space are
// gathered, and cut right after the last of them. Stopping there changes nothing of the
// first `enough_chars` characters of the whitespace-normalised text of the whole document.
// None when the file cannot be read as a PDF or needs a password to open. Counts one unit
// of work (core/base/work_meter.h) per page read.
std::optional<std::string> read_pdf_pages(const std::filesystem::path& path,
                                          std::size_t enough_chars);

// For each page of the PDF in `bytes`, in page order, the number of characters of its text
// with white space trimmed off both ends, at most `cap`, handed to `on_page` as soon as the
// page is laid out (so a caller that stops this half-way has the earlier pages' answers).
// False when the bytes do not open as a PDF or it needs a password. Counts one unit of
// work per page.
bool pdf_page_text_lengths(std::string_view bytes, std::size_t cap,
                           const std::function<void(std::size_t length)>& on_page);

}  // namespace vellumark
