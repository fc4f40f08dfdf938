#pragma once
// PDFs as the tool jobs take them in: read and opened, and which of their pages already
// carry text.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/tools/pdf_document.h"
#include "desktop/commands/tools/job_control.h"

namespace vellumark::app {

// read_input_file, then load_pdf; the failure is the user's text of either.
Result<LoadedPdf> read_pdf_input(const std::filesystem::path& path);

// For each of the `pages` pages of the PDF `bytes`, whether it already has at least 20
// characters of text. Poppler's layout, which tells, can run for hours on a small hostile
// file, and a stop could not end it in this process: the PDF reader program lays the pages
// out, once for the whole job, under its CPU and memory limits and a deadline that grow
// with the pages, and a stop asked of `control` kills it. A page it gave no answer for when
// it was stopped counts as having text (it is left alone); pages of a document it could not
// open have none, as for the text extractor. A stop is kStoppedText.
Result<std::vector<bool>> pages_with_text(std::string_view bytes, std::size_t pages,
                                          const JobControl& control);

}  // namespace vellumark::app
