// Preview and opening by path, called as the page calls them, with the recording previewer
// and opener.
#include "desktop/commands/library/preview.h"

#include <gtest/gtest.h>

#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;
using testing::Lines;
using testing::quoted;

// Written out instead of using kFileGone, so that a change to the wording the page receives fails
// here.
constexpr const char* kGone = "That file isn't there any more (moved or deleted).";

// A folder must pass the same checks as a file, and success is answered with null because the
// handlers return no value.
TEST(PreviewTest, FilesAndFoldersThatAreThereAreHandedOn) {
  LibraryWorld w;
  const auto file = w.file(w.documents / "tax 2024.pdf");
  EXPECT_EQ(w.call("preview_file", R"({"path": )" + quoted(file) + "}").json, "null");
  EXPECT_EQ(w.call("preview_file", R"({"path": )" + quoted(w.documents) + "}").json, "null");
  // The recorder keeps the calls in order, so this also shows that each request reached the
  // previewer exactly once.
  EXPECT_EQ(w.previewer.calls(),
            (Lines{"preview " + file.string(), "preview " + w.documents.string()}));

  EXPECT_EQ(w.call("lib_open_path", R"({"path": )" + quoted(file) + "}").json, "null");
  // A null reveal must act like a missing one: both are recorded as open_path below.
  EXPECT_EQ(w.call("lib_open_path", R"({"path": )" + quoted(file) + R"(, "reveal": null})").json,
            "null");
  EXPECT_EQ(w.call("lib_open_path", R"({"path": )" + quoted(file) + R"(, "reveal": true})").json,
            "null");
  EXPECT_EQ(
      w.call("lib_open_path", R"({"path": )" + quoted(w.documents) + R"(, "reveal": true})").json,
      "null");
  EXPECT_EQ(w.opener.calls(),
            (Lines{"open_path " + file.string(), "open_path " + file.string(),
                   "reveal_path " + file.string(), "reveal_path " + w.documents.string()}));
}

// The first path was never created. The second exists as a link but has no target, so the check
// has to follow links to report it as gone.
TEST(PreviewTest, APathThatIsGoneIsSaidSoAndNothingStarts) {
  LibraryWorld w;
  const auto moved = w.documents / "moved.pdf";
  // Moved away, and a link whose file is gone.
  fs::create_symlink(w.documents / "nowhere", w.documents / "dangling.pdf");
  for (const auto& path : {moved, w.documents / "dangling.pdf"}) {
    EXPECT_EQ(w.call("preview_file", R"({"path": )" + quoted(path) + "}").text(), kGone);
    // The existence check comes before the choice between opening and revealing, so all three
    // values must give the same text.
    for (const char* reveal : {"true", "false", "null"})
      EXPECT_EQ(
          w.call("lib_open_path", R"({"path": )" + quoted(path) + R"(, "reveal": )" + reveal + "}")
              .text(),
          kGone);
  }
  // The error text alone would not prove this: the empty records show that the platform was not
  // called before the failure was returned.
  EXPECT_TRUE(w.previewer.calls().empty());
  EXPECT_TRUE(w.opener.calls().empty());
}

// The file exists, so the handlers' own checks pass and the text can only come from the previewer
// or opener, unchanged.
TEST(PreviewTest, TheFacilitysOwnFailureIsTheAnswer) {
  LibraryWorld w;
  const auto file = w.file(w.documents / "a.txt");
  w.previewer.fail_with = "the previewer could not start";
  w.opener.fail_with = "no application opens this";
  EXPECT_EQ(w.call("preview_file", R"({"path": )" + quoted(file) + "}").text(),
            "the previewer could not start");
  EXPECT_EQ(w.call("lib_open_path", R"({"path": )" + quoted(file) + "}").text(),
            "no application opens this");
  EXPECT_EQ(w.call("lib_open_path", R"({"path": )" + quoted(file) + R"(, "reveal": true})").text(),
            "no application opens this");
  // With the key missing, the dispatcher refuses the call before the handler runs, so the
  // previewer's failure text does not appear.
  EXPECT_EQ(w.call("preview_file", "{}").text(),
            "invalid args `path` for command `preview_file`: command preview_file missing "
            "required key path");
}

// The byte 0xE9 followed by a dot is not valid UTF-8, so a lossy conversion to text would lead to
// a different name and the file would be reported as gone.
TEST(PreviewTest, PathsAreTheirBytes) {
  LibraryWorld w;
  // A name that is not UTF-8 reaches the page as text and comes back as the same bytes.
  const fs::path odd = w.documents / std::string("caf\xe9.txt");
  w.file(odd);
  EXPECT_EQ(w.call("preview_file", R"({"path": )" + quoted(odd) + "}").json, "null");
  // Compares the bytes that arrived, since a null reply only shows that some existing path was
  // handed on.
  EXPECT_EQ(w.previewer.calls(), (Lines{"preview " + odd.string()}));
}

}  // namespace
}  // namespace vellumark::app
