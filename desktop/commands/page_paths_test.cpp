// Every command that takes a path from the page, given one with a NUL byte in it: the system
// reads a name only up to that byte, so "/home/u/Documents/notes.txt\0.pdf" passes a check
// for a PDF and then opens notes.txt. Each command refuses it, and nothing is opened, moved,
// trashed or read.
#include <gtest/gtest.h>

#include "desktop/commands/dispatcher/args.h"
#include "desktop/commands/library/library_world_test.h"
#include "desktop/commands/quick/quick_open.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;

TEST(PagePathsTest, APathWithANulByteIsRefusedByEveryCommandThatTakesOne) {
  LibraryWorld w;
  const fs::path kept = w.file(w.downloads / "notes.txt", "the user's notes");
  const fs::path picture = w.file(w.downloads / "shot.png", "png");
  // JSON texts of the path with a NUL byte, written as JSON writes it.
  const std::string nul = "\"" + kept.string() + "\\u0000.pdf\"";
  const std::string nul_png = "\"" + picture.string() + "\\u0000.png\"";
  const std::string folder = "\"" + (w.documents / "Sorted").string() + "\"";
  const std::string files = "[" + nul + "]";
  const std::string cases[][2] = {
      {"preview_file", R"({"path": )" + nul + "}"},
      {"lib_open_path", R"({"path": )" + nul + "}"},
      {"lib_open_path", R"({"path": )" + nul + R"(, "reveal": true})"},
      {"quick_preview", R"({"path": )" + nul + "}"},
      {"grab_text", R"({"eventId": null, "path": )" + nul_png + "}"},
      {"lib_thumb", R"({"eventId": null, "path": )" + nul_png + "}"},
      {"tool_blur_find", R"({"path": )" + nul_png + "}"},
      {"tool_run", R"({"job": {"kind": "searchable", "file": )" + nul + "}}"},
      {"tool_run", R"({"job": {"kind": "shrink", "files": [)" + nul_png +
                       R"(], "max_side": 100, "quality": 80}})"},
      {"tidy_trash", R"({"files": )" + files + "}"},
      {"tidy_keep_safe", R"({"files": )" + files + "}"},
      {"tidy_move", R"({"args": {"files": )" + files + R"(, "dest_dir": )" + folder +
                        R"(, "label": "Sorted"}})"},
      {"tidy_move", R"({"args": {"files": [")" + kept.string() + R"("], "dest_dir": ")" +
                        (w.documents / "Sorted").string() + R"(\u0000x", "label": "Sorted"}})"},
      {"tidy_rename", R"({"items": [[)" + nul + R"(, "renamed.txt"]]})"},
      {"quick_open", R"({"req": {"kind": "path", "target": )" + nul + "}}"},
      {"quick_open", R"({"req": {"kind": "path", "target": )" + nul + R"(, "reveal": true}})"},
      {"save_settings", R"({"settings": {"extra_watch_folders": [)" + nul + "]}}"},
      {"save_settings", R"({"settings": {"private_folder": )" + nul + "}}"},
  };
  for (const auto& [command, args] : cases) {
    const auto answer = w.call(command, args);
    EXPECT_FALSE(answer.ok) << command << " " << args << ": " << answer.json;
    // The quick bar says of a path it cannot open that the file is not there any more.
    const std::string_view reason =
        command == "quick_open" ? kNotThereAnyMore : std::string_view(kNulInPath);
    EXPECT_NE(answer.text().find(reason), std::string::npos) << command << ": " << answer.text();
  }
  // Two commands that never refuse answer as for a file they cannot read: no page count,
  // no icon.
  const fs::path pdf = w.file(w.downloads / "paper.pdf", "not a PDF");
  auto infos = w.call("tool_pdf_info", R"({"paths": [")" + pdf.string() + R"(\u0000.pdf"]})");
  ASSERT_TRUE(infos.ok) << infos.json;
  ASSERT_EQ(infos.value.size(), 1u);
  EXPECT_EQ(infos.value[0]["path"], pdf.string() + std::string(1, '\0') + ".pdf");
  EXPECT_EQ(infos.value[0]["name"], "");
  EXPECT_TRUE(infos.value[0]["pages"].is_null());
  auto icon = w.call("quick_icon", R"({"target": )" + nul_png + "}");
  ASSERT_TRUE(icon.ok) << icon.json;
  EXPECT_TRUE(icon.value.is_null());

  EXPECT_TRUE(w.previewer.calls().empty());
  EXPECT_TRUE(w.opener.calls().empty());
  EXPECT_EQ(vellumark::testing::read_file(kept), "the user's notes");
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_FALSE(fs::exists(w.documents / "Sorted"));
  EXPECT_FALSE(fs::exists(w.downloads / "renamed.txt"));
  EXPECT_TRUE(w.trash.calls().empty());
  const PrivacySettings settings = w.engine()->settings();
  EXPECT_TRUE(settings.extra_watch_folders.empty());
  EXPECT_FALSE(settings.private_folder);
}

}  // namespace
}  // namespace vellumark::app
