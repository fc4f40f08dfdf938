/*
 * Makes one new PDF from the pages of others, or an encrypted copy, and saves it beside the first
 * input. The page jobs load their documents, turn the request into picks (index of the document,
 * page number from 1, degrees to add) and hand both to write_pages_pdf, while locking works on the
 * file's raw bytes. Each job ends in saved_one, which looks for a stop before it writes the
 * result. A failure on the way returns its text for the user at once, before that save.
 */
#include "desktop/commands/tools/pdf_page_jobs.h"

#include <charconv>
#include <limits>

#include "core/base/unicode.h"
#include "core/tools/pdf_lock.h"
#include "core/tools/pdf_pages.h"
#include "desktop/commands/tools/pdf_input.h"
#include "desktop/commands/tools/tool_files.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTooManyPagesText = "That's too many pages for one PDF.";

// One or more ASCII digits after at most one "+", within 32 bits.
std::optional<std::uint32_t> page_number(std::string_view text) {
  // from_chars accepts no plus sign, so one is taken off here; "++2" still starts with a sign
  // afterwards and is refused below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be reached too:
  // "1.5" stops at the dot. 4294967296 is one past the 32-bit range and fails by its error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at each comma; std::views::split is not worth its include for this.
std::vector<std::string_view> comma_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  // At least one piece comes out: empty text gives one empty piece, and "1," gives "1" and an
  // empty one. `start` may equal the text's size, which find and substr both accept.
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    pieces.push_back(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

// `message` gets the name of the path that was really saved, which is known only after the save.
Result<ToolOutcome> saved_one(const fs::path& input, std::string_view label,
                              const std::string& bytes, const ToolContext& context,
                              const std::function<std::string(const std::string&)>& message) {
  if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
  auto path = save_result_file(input, label, "pdf", bytes);
  if (!path) return fail(path.error());
  return ToolOutcome{{*path}, message(file_name_or_empty(*path))};
}

std::string saved_message(const std::string& name) {
  return "Saved " + name + ".";
}

// The picks must all name document 0, since `pdf` is the only one handed on.
Result<ToolOutcome> write_picked(const fs::path& file, LoadedPdf pdf,
                                 const std::vector<PagePick>& picks, std::string_view label,
                                 const ToolContext& context) {
  std::vector<LoadedPdf> docs;
  docs.push_back(std::move(pdf));
  auto written = write_pages_pdf(std::move(docs), picks);
  if (!written) return fail(written.error().into_message());
  return saved_one(file, label, *written, context, saved_message);
}

}  // namespace

Result<std::vector<std::uint32_t>> read_page_choice(std::string_view choice, std::uint32_t pages) {
  std::vector<std::uint32_t> list;
  for (std::string_view raw : comma_pieces(choice)) {
    const std::string_view piece = trim(raw);
    if (piece.empty()) continue;
    std::optional<std::uint32_t> start, end;
    // The first hyphen splits the piece, so "-3" has an empty start and "2-+-3" leaves "+-3" as
    // its end; page_number refuses both.
    if (const size_t hyphen = piece.find('-'); hyphen != std::string_view::npos) {
      start = page_number(trim(piece.substr(0, hyphen)));
      const std::string_view last = trim(piece.substr(hyphen + 1));
      end = last.empty() ? std::optional(pages) : page_number(last);
    } else {
      start = end = page_number(piece);
    }
    if (!start || !end || *start == 0 || *start > *end)
      return fail("\"" + std::string(piece) + "\" isn't a page or a range like 2-4.");
    // With 5 pages, "4-9" names page 6, the larger of 4 and 6, and "7" names page 7.
    if (*end > pages) {
      // The pages before the end are fine; the first one past it is named.
      return fail(ToolError::no_such_page(std::max(*start, pages + 1)).into_message());
    }
    // Checked before anything is added, so a huge range costs no memory. The start is at least 1,
    // so the 32-bit count is at most 4294967295 and cannot wrap to 0.
    if (list.size() + (*end - *start + 1) > kMaxResultPages)
      return fail(std::string(kTooManyPagesText));
    // The loop ends by equality before the increment; a `p <= *end` test would never fail for an
    // end of 4294967295.
    for (std::uint32_t p = *start;; ++p) {
      list.push_back(p);
      if (p == *end) break;
    }
  }
  if (list.empty()) return fail(ToolError::no_pages().into_message());
  return list;
}

Result<ToolOutcome> merge_pdfs(const std::vector<fs::path>& files, const ToolContext& context) {
  if (files.size() < 2) return fail("Add at least two PDFs to join.");
  // Every file is read before the first is parsed, so an unreadable last file ends the job before
  // any parsing.
  std::vector<std::string> inputs;
  for (const fs::path& file : files) {
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    auto bytes = read_input_file(file);
    if (!bytes) return fail(bytes.error());
    inputs.push_back(std::move(*bytes));
  }
  std::vector<LoadedPdf> docs;
  std::vector<PagePick> picks;
  for (size_t d = 0; d < inputs.size(); ++d) {
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    auto pdf = load_pdf(inputs[d]);
    if (!pdf) return fail(pdf.error().into_message());
    // Swapping with a temporary gives the buffer back, which clear() need not do.
    std::string().swap(inputs[d]);  // the document keeps its own copy
    auto ids = page_ids(*pdf);
    if (!ids) return fail(ids.error().into_message());
    if (picks.size() + ids->size() > kMaxResultPages) return fail(std::string(kTooManyPagesText));
    // `d` must match the document's place in `docs`. A document without pages adds no picks but is
    // still pushed, so the later indexes hold.
    for (std::uint32_t p = 1; p <= ids->size(); ++p) picks.push_back({d, p, 0});
    docs.push_back(std::move(*pdf));
    context.control.unit_done(d + 1, files.size());
  }
  auto written = write_pages_pdf(std::move(docs), picks);
  if (!written) return fail(written.error().into_message());
  return saved_one(files.front(), "joined", *written, context, [&](const std::string& name) {
    return "Joined " + std::to_string(files.size()) + " PDFs into " + name + ".";
  });
}

Result<ToolOutcome> pick_pages(const fs::path& file, std::string_view choice,
                               const ToolContext& context) {
  auto pdf = read_pdf_input(file);
  if (!pdf) return fail(pdf.error());
  auto ids = page_ids(*pdf);
  if (!ids) return fail(ids.error().into_message());
  // Page numbers are 32 bits wide, so a larger count is capped instead of being cut to its low
  // bits.
  const auto count = static_cast<std::uint32_t>(
      std::min<size_t>(ids->size(), std::numeric_limits<std::uint32_t>::max()));
  auto list = read_page_choice(choice, count);
  if (!list) return fail(list.error());
  std::vector<PagePick> picks;
  picks.reserve(list->size());
  // The document is the only one, at index 0, and the last 0 leaves the page's rotation alone.
  for (std::uint32_t p : *list) picks.push_back({0, p, 0});
  return write_picked(file, std::move(*pdf), picks, "pages", context);
}

Result<ToolOutcome> rearrange_pages(const fs::path& file, const std::vector<PageTurn>& order,
                                    const ToolContext& context) {
  auto pdf = read_pdf_input(file);
  if (!pdf) return fail(pdf.error());
  // Only the length is checked here; page numbers and turns go to write_pages_pdf as given.
  if (order.size() > kMaxResultPages) return fail(std::string(kTooManyPagesText));
  std::vector<PagePick> picks;
  picks.reserve(order.size());
  for (const PageTurn& entry : order) picks.push_back({0, entry.page, entry.turn});
  return write_picked(file, std::move(*pdf), picks, "rearranged", context);
}

Result<ToolOutcome> lock_pdf_copy(const fs::path& file, const std::string& password,
                                  const ToolContext& context) {
  auto bytes = read_input_file(file);
  if (!bytes) return fail(bytes.error());
  auto locked = lock_pdf(*bytes, password);
  if (!locked) return fail(locked.error().into_message());
  return saved_one(file, "locked", *locked, context, [](const std::string& name) {
    return "Saved " + name + ". Keep the password safe: Vellumark can't recover it.";
  });
}

}  // namespace vellumark::app
