#pragma once
// What the tests of the tool commands share: the real dispatcher (CommandHarness) with a
// temporary folder for the inputs and results, the PDFs the jobs take, and what outside
// tools (pdfinfo, exiftool) say of the results.
//
//   TEST_F(ToolCommands, Something) {
//     write_file(dir / "a.pdf", text_pdf(2));
//     const Answer a = run({{"kind", "pick_pages"}, {"file", path("a.pdf")}, {"choice", "2"}});
//     EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a.pdf", "a (pages).pdf"}));
//   }

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/testing/command.h"
#include "core/testing/pdf_fixtures.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app::testing {

// The names in a folder.
inline std::set<std::string> listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename());
  return names;
}

// A PDF of `pages` pages of text, each naming its number.
inline std::string text_pdf(int pages) {
  vellumark::testing::FixturePdf pdf;
  for (int i = 1; i <= pages; ++i)
    pdf.pages.push_back({.text = "This is page number " + std::to_string(i) + " of the report"});
  return vellumark::testing::build_pdf(pdf);
}

// A page that is one scanned picture and has no text.
inline vellumark::testing::FixturePage scanned_page(const std::string& jpeg, int width,
                                                    int height) {
  using vellumark::testing::FixtureImage;
  vellumark::testing::FixturePage page;
  page.media_box = std::array<int, 4>{0, 0, width * 3 / 4, height * 3 / 4};
  page.images.push_back(
      {.kind = FixtureImage::Kind::jpeg, .width = width, .height = height, .jpeg = jpeg});
  return page;
}

// The body of a PDF stream object holding `data`, its dictionary `entries` and its Length,
// for PDFs written object by object (pdf_of_objects).
inline std::string pdf_stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// What pdfinfo says of a PDF: its page count and the first page's size ("600 x 450 pts").
struct PdfFacts {
  int pages = -1;
  std::string size;
};

inline PdfFacts pdfinfo(const std::filesystem::path& path) {
  const auto run = vellumark::testing::run_command({"pdfinfo", path.string()});
  PdfFacts facts;
  std::smatch m;
  if (std::regex_search(run.output, m, std::regex(R"(Pages:\s+(\d+))")))
    facts.pages = std::stoi(m[1]);
  if (std::regex_search(run.output, m, std::regex(R"(Page size:\s+([0-9.]+ x [0-9.]+ pts))")))
    facts.size = m[1];
  return facts;
}

// What exiftool finds of a location in a picture, one line a tag; empty when none.
inline std::string gps_tags(const std::filesystem::path& path) {
  const auto run = vellumark::testing::run_command({"exiftool", "-a", "-ee", "-G", path.string()});
  std::string found;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (line.find("GPS") != std::string::npos) found += line + "\n";
  return found;
}

class ToolCommands : public ::testing::Test {
 protected:
  CommandHarness h;
  vellumark::testing::TempDir dir;

  Answer run(const OrderedJson& job, std::optional<std::string> job_id = std::nullopt) {
    OrderedJson args = OrderedJson::object();
    args["job"] = job;
    if (job_id) args["jobId"] = *job_id;
    return h.call("tool_run", args.dump());
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The tool-progress events sent so far, as the recording shell wrote them.
  Lines progress_events() {
    Lines events;
    for (const auto& line : h.shell.calls())
      if (line.find(" tool-progress ") != std::string::npos) events.push_back(line);
    return events;
  }
};

}  // namespace vellumark::app::testing
