#pragma once
// PDF text read by a program of its own, under limits.
//
// Poppler can spend minutes, or hours, laying out one page of a small hostile file (text
// drawn over itself), and a downloaded PDF is read without anyone asking. So the text is
// read by the PDF reader program (vellumark-pdf-reader), started with posix_spawn (no fork
// without exec in a threaded program): it limits its own CPU time and memory with setrlimit
// before it opens the file, and the caller kills it at a wall-clock deadline. Whatever
// stops it (a limit, the deadline, a crash) gives no text and says so, so that the caller
// can leave that document alone from then on.
//
// The program is found beside the running executable (where the application ships it), or
// where the build put it (tests and benchmarks).
//
// Thread-safe: each call starts its own process and waits for it on the calling thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

struct PdfLimits {
  std::chrono::seconds cpu{8};            // CPU time of the reader
  std::size_t memory_bytes = 1ull << 30;  // its address space
  std::chrono::milliseconds deadline{10'000};
  std::size_t enough_chars = 20'000;  // characters other than white space to read at most
};

struct PdfReading {
  // The text read (white space collapsed, cut after `enough_chars` characters that are not
  // white space); none when the document gave none.
  std::optional<std::string> text;
  // The reader was stopped (a limit, the deadline) or died: no text, and another try would
  // end the same way.
  bool stopped = false;
};

// Reads the text of the PDF at `path` in the reader program. A failure is returned only when
// the program cannot be found or started; a document that the reader cannot read is a
// reading without text.
Result<PdfReading> read_pdf_isolated(const std::filesystem::path& path,
                                     const PdfLimits& limits = {});

// What the reader told of each page of a PDF: the length of the page's text, trimmed, in
// characters and at most the cap asked for, in page order. Only the pages it got to before
// it ended are there: a reader stopped half-way (a limit, the deadline, a stop asked for)
// answers for the pages before.
struct PdfPageLengths {
  std::vector<std::size_t> lengths;
  bool stopped = false;  // the reader did not reach the end
};

// Limits for reading the pages of a document of `pages` pages: its CPU time and the
// deadline grow with the pages, the memory does not (the document's own size is added to
// it when it is read).
PdfLimits page_reading_limits(std::size_t pages);

// Reads the page lengths of the PDF in `bytes` in the reader program, which gets the bytes
// themselves (never a path that could change meanwhile) and may hold them in memory besides
// the limits' memory. `stop`, when given, is watched while the reader runs: once it is set
// the reader is killed and the pages answered so far are the result, marked stopped. A document the reader cannot open (not a PDF, locked)
// answers no page, not stopped. A failure only when the program cannot be found or started.
Result<PdfPageLengths> read_pdf_page_lengths(std::string_view bytes, std::size_t cap,
                                             const PdfLimits& limits,
                                             const std::atomic<bool>* stop = nullptr);

// Where the reader program is, or a failure naming the places looked at.
Result<std::filesystem::path> pdf_reader_program();

// The command-line contract between this file and the program.
inline constexpr std::string_view kPdfReaderName = "vellumark-pdf-reader";
// Exit statuses of the program besides death by a signal: 0 the text is on standard
// output; kPdfReaderNoText the document gives none; anything else counts as stopped.
inline constexpr int kPdfReaderNoText = 3;

}  // namespace vellumark
