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

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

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

// Where the reader program is, or a failure naming the places looked at.
Result<std::filesystem::path> pdf_reader_program();

// The command-line contract between this file and the program.
inline constexpr std::string_view kPdfReaderName = "vellumark-pdf-reader";
// Exit statuses of the program besides death by a signal: 0 the text is on standard
// output; kPdfReaderNoText the document gives none; anything else counts as stopped.
inline constexpr int kPdfReaderNoText = 3;

}  // namespace vellumark
