// vellumark-pdf-reader: reads one PDF within limits it sets on itself before it opens the
// file. Started by core/text/pdf_extraction.h in one of two forms:
//
//   vellumark-pdf-reader <cpu-seconds> <memory-bytes> <enough-chars> <path>
//     writes the document's text to standard output (white space collapsed, cut after
//     <enough-chars> characters that are not white space);
//   vellumark-pdf-reader --page-lengths <cpu-seconds> <memory-bytes> <cap>
//     reads the PDF from standard input (mapped when it is a file, so <memory-bytes> must
//     leave room for the document itself) and writes, for each page in order, one line with
//     the length of its trimmed text in characters, at most <cap>, as soon as the page is
//     laid out.
//
// Exit status 0: the output is whole. kPdfReaderNoText: the file gives no text (not a PDF,
// damaged, locked by a password). Anything else, or death by a signal (the CPU limit sends
// SIGXCPU, a failed allocation under the memory limit ends in an abort), means the reader
// was stopped.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "core/base/sanitizers.h"
#include "core/text/pdf_extraction.h"
#include "core/text/pdf_pages.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 4;

bool read_number(const char* text, unsigned long long& value) {
  const std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

bool limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit r{soft, hard};
  return ::setrlimit(resource, &r) == 0;
}

// SIGXCPU at the soft limit, SIGKILL one second later should it be caught; no core file.
// Under a sanitizer the address space is not limited (its shadow memory fills any limit).
bool limit_self(unsigned long long cpu, unsigned long long memory) {
  return limit(RLIMIT_CPU, cpu, cpu + 1) &&
         (vellumark::kAddressSpaceIsShadowed || limit(RLIMIT_AS, memory, memory)) &&
         limit(RLIMIT_CORE, 0, 0);
}

bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_all_input(std::string& out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    out.append(buffer, static_cast<size_t>(n));
  }
}

int write_page_lengths(std::string_view bytes, unsigned long long cap) {
  bool written = true;
  const bool opened = vellumark::pdf_page_text_lengths(bytes, cap, [&](std::size_t length) {
    if (written) written = write_all(std::to_string(length) + "\n");
  });
  if (!opened) return vellumark::kPdfReaderNoText;
  return written ? 0 : kFailed;
}

// The document on standard input is mapped when that is a file (the caller's memory file):
// then it is in memory once, and a scan of hundreds of megabytes needs no room beside it to
// be copied into, which the memory limit would not leave. Anything else is read.
int page_lengths(unsigned long long cap) {
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (mapped == MAP_FAILED) return kFailed;
    return write_page_lengths(std::string_view(static_cast<const char*>(mapped), size), cap);
  }
  std::string bytes;
  if (!read_all_input(bytes)) return kFailed;
  return write_page_lengths(bytes, cap);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long cpu = 0, memory = 0, count = 0;
  const bool lengths = argc == 5 && std::strcmp(argv[1], "--page-lengths") == 0;
  char** numbers = lengths ? argv + 2 : argv + 1;
  if ((argc != 5) || !read_number(numbers[0], cpu) || !read_number(numbers[1], memory) ||
      !read_number(numbers[2], count) || cpu == 0 || memory == 0)
    return kUsage;
  if (!limit_self(cpu, memory)) return kFailed;
  try {
    if (lengths) return page_lengths(count);
    auto text = vellumark::read_pdf_pages(argv[4], count);
    if (!text) return vellumark::kPdfReaderNoText;
    return write_all(*text) ? 0 : kFailed;
  } catch (const std::exception&) {
    return kFailed;  // out of memory under the limit, most likely
  }
}
