// vellumark-pdf-reader: writes the text of one PDF to standard output, within limits it sets
// on itself before it opens the file. Started by read_pdf_isolated (core/text/pdf_extraction.h):
//
//   vellumark-pdf-reader <cpu-seconds> <memory-bytes> <enough-chars> <path>
//
// Exit status 0: the text is on standard output (white space collapsed, cut after
// <enough-chars> characters that are not white space). kPdfReaderNoText: the file gives no
// text (not a PDF, damaged, locked by a password). Anything else, or death by a signal (the
// CPU limit sends SIGXCPU, a failed allocation under the memory limit ends in an abort),
// means the reader was stopped.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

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

bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long cpu = 0, memory = 0, enough = 0;
  if (argc != 5 || !read_number(argv[1], cpu) || !read_number(argv[2], memory) ||
      !read_number(argv[3], enough) || cpu == 0 || memory == 0)
    return kUsage;
  // SIGXCPU at the soft limit, SIGKILL one second later should it be caught; no core file.
  if (!limit(RLIMIT_CPU, cpu, cpu + 1) || !limit(RLIMIT_AS, memory, memory) ||
      !limit(RLIMIT_CORE, 0, 0))
    return kFailed;
  try {
    auto text = vellumark::read_pdf_pages(argv[4], enough);
    if (!text) return vellumark::kPdfReaderNoText;
    return write_all(*text) ? 0 : kFailed;
  } catch (const std::exception&) {
    return kFailed;  // out of memory under the limit, most likely
  }
}
