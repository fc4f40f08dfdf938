#pragma once
// The jobs that make a new PDF of the pages of others, or lock one: joining PDFs, keeping
// the pages the user lists, putting pages in a new order and turning them, and locking a
// copy with a password. Each writes one result next to its (first) input.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "desktop/commands/tools/tool_context.h"

namespace vellumark::app {

// The most pages a job puts into one new PDF (a list of pages or an order is the page's
// own, and each page listed becomes an object of the new document).
inline constexpr std::size_t kMaxResultPages = 100'000;

// One entry of a new order: a page number (1 for the first) and the degrees to add to its
// rotation.
struct PageTurn {
  std::uint32_t page = 0;
  std::int32_t turn = 0;

  bool operator==(const PageTurn&) const = default;
};

// Reads the user's list of pages ("1, 3-5, 8-") for a PDF of `pages` pages: pieces between
// commas, trimmed, empty ones skipped; a piece is a page number or a range "start-end"
// (an empty end is the last page); numbers are decimal digits after an optional "+",
// within 32 bits. The pages come in the user's order, repeats kept. Failures:
// "“piece” isn't a page or a range like 2-4.", "Page n doesn't exist in that PDF." for the
// first page past the end, "Pick at least one page." for an empty list.
Result<std::vector<std::uint32_t>> read_page_choice(std::string_view choice, std::uint32_t pages);

// "merge_pdfs": joins the PDFs in the given order; "Joined n PDFs into name."
Result<ToolOutcome> merge_pdfs(const std::vector<std::filesystem::path>& files,
                               const ToolContext& context);
// "pick_pages": keeps the listed pages in the listed order; "Saved name."
Result<ToolOutcome> pick_pages(const std::filesystem::path& file, std::string_view choice,
                               const ToolContext& context);
// "rearrange": the pages of the order, turned; "Saved name."
Result<ToolOutcome> rearrange_pages(const std::filesystem::path& file,
                                    const std::vector<PageTurn>& order, const ToolContext& context);
// "lock_pdf": an encrypted copy that opens with the password only. The password is never
// stored, logged or returned.
Result<ToolOutcome> lock_pdf_copy(const std::filesystem::path& file, const std::string& password,
                                  const ToolContext& context);

}  // namespace vellumark::app
