// Gathering a project into a folder in Documents, called as the page calls it.
#include "desktop/commands/library/project_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;
using vellumark::testing::at;
using vellumark::testing::read_file;

class ProjectFolderTest : public ::testing::Test {
 protected:
  std::int64_t at_minute(int minute) { return to_ms(at("2026-03-01T10:00:00Z")) + minute * 60'000; }
  std::int64_t file(const fs::path& path, int minute, SourceType source = SourceType::file) {
    return w.file_event(path, source, at_minute(minute));
  }
  std::int64_t page(const std::string& url, const std::string& title, int minute) {
    return w.event(vellumark::testing::page_visit(
        DateTime(std::chrono::milliseconds(at_minute(minute))), url, title));
  }
  testing::Answer make(std::int64_t thread, const char* confirmed = "null") {
    return w.call("lib_make_folder", R"({"threadId": )" + std::to_string(thread) +
                                         R"(, "confirmed": )" + confirmed + "}");
  }
  fs::path vellumark_folder() { return w.documents / "Vellumark"; }
  std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  LibraryWorld w;
};

TEST_F(ProjectFolderTest, CopiesFilesAndWritesTheLinks) {
  const auto report = w.file(w.downloads / "report.pdf", "report");
  const auto other_report = w.file(w.desktop / "old" / "report.pdf", "other");
  const auto shot = w.file(w.desktop / "shot.png", "png");
  const auto gone = w.downloads / "gone.pdf";
  const auto cloud = w.file(w.downloads / "cloud.pdf", std::string(1000, 'c'));
  w.folders.cloud_only.push_back(cloud);
  Event screenshot =
      vellumark::testing::make_event(SourceType::screenshot, EventType::captured,
                                     DateTime(std::chrono::milliseconds(at_minute(3))));
  screenshot.screenshot_reference = path_text(shot);
  const std::int64_t id =
      w.thread("Tax: 2024/25",
               {file(report, 0), page("https://tax.test/form", "The form", 1), file(report, 2),
                w.event(screenshot), page("https://tax.test/form", "Again", 4),
                file(other_report, 5), file(gone, 6), file(cloud, 7),
                page("http://plain.test/", "", 8), page("ftp://x.test/", "", 9),
                page("htt", "", 10), page("https://tax.test/form#2", "Form 2", 11)});
  auto reply = make(id);
  ASSERT_TRUE(reply.ok) << reply.json;
  const fs::path folder = vellumark_folder() / "Tax 2024 25";
  EXPECT_EQ(reply.json, R"({"folder":)" + testing::quoted(folder) + R"(,"copied":3,"links":3})");
  EXPECT_EQ(entries(folder),
            (std::vector<std::string>{"Links.txt", "report (2).pdf", "report.pdf", "shot.png"}));
  EXPECT_EQ(read_file(folder / "report.pdf"), "report");
  EXPECT_EQ(read_file(folder / "report (2).pdf"), "other");
  EXPECT_EQ(read_file(folder / "Links.txt"),
            "The form\r\nhttps://tax.test/form\r\n\r\n"
            "http://plain.test/\r\n"
            "Form 2\r\nhttps://tax.test/form#2\r\n\r\n");
  // The project's own files stay where they are.
  EXPECT_EQ(read_file(report), "report");

  // Made again: a second folder beside the first.
  auto again = make(id);
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(again.value["folder"], path_text(vellumark_folder() / "Tax 2024 25 (2)"));
}

TEST_F(ProjectFolderTest, TheTexts) {
  EXPECT_EQ(make(12345).text(), "That project isn't there any more.");
  const std::int64_t empty =
      w.thread("Nothing", {file(w.downloads / "gone.pdf", 0), page("about:blank", "", 1)});
  EXPECT_EQ(make(empty).text(), "There's nothing in that project to put in a folder.");
  EXPECT_FALSE(fs::exists(vellumark_folder()));

  const std::int64_t pages = w.thread("Pages", {page("https://a.test/", "A", 0)});
  {
    std::lock_guard lock(w.folders.mutex);
    w.folders.folders.documents.reset();
    w.folders.home.reset();
  }
  EXPECT_EQ(make(pages).text(), "Couldn't find your Documents folder.");
  {
    // Without a Documents folder of its own, the home folder's "Documents" serves; where
    // that is a plain file, nothing can be made in it.
    std::lock_guard lock(w.folders.mutex);
    w.folders.home = w.home;
  }
  fs::remove_all(w.documents);
  w.file(w.documents, "a file");
  EXPECT_EQ(make(pages).text(), "The folder couldn't be made in Documents.");
  fs::remove(w.documents);
  auto made = make(pages);
  ASSERT_TRUE(made.ok) << made.json;
  EXPECT_EQ(made.json, R"({"folder":)" + testing::quoted(vellumark_folder() / "Pages") +
                           R"(,"copied":0,"links":1})");
  EXPECT_EQ(read_file(vellumark_folder() / "Pages" / "Links.txt"), "A\r\nhttps://a.test/\r\n\r\n");

  EXPECT_EQ(w.call("lib_make_folder", "{}").text(),
            "invalid args `threadId` for command `lib_make_folder`: command lib_make_folder "
            "missing required key threadId");
}

TEST_F(ProjectFolderTest, TwoHundredMebibytesNeedAConfirmation) {
  // Sparse files: the sizes count, the disk holds nothing.
  const auto big = w.file(w.downloads / "big.bin", "");
  const auto small = w.file(w.downloads / "small.bin", "");
  fs::resize_file(big, 209'715'200 - 1);
  fs::resize_file(small, 1);
  const std::int64_t exact = w.thread("Exact", {file(big, 0), file(small, 1)});
  const auto one_more = w.file(w.downloads / "one.bin", "1");
  const std::int64_t over = w.thread("Over", {file(big, 0), file(small, 1), file(one_more, 2)});
  EXPECT_EQ(make(over).text(), "BIG:200 MB");
  EXPECT_EQ(make(over, "false").text(), "BIG:200 MB");
  EXPECT_FALSE(fs::exists(vellumark_folder()));
  auto confirmed = make(over, "true");
  ASSERT_TRUE(confirmed.ok) << confirmed.json;
  EXPECT_EQ(confirmed.value["copied"], 3);
  EXPECT_EQ(fs::file_size(vellumark_folder() / "Over" / "big.bin"), 209'715'199u);
  auto unconfirmed = make(exact);
  ASSERT_TRUE(unconfirmed.ok) << unconfirmed.json;
  EXPECT_EQ(unconfirmed.value["copied"], 2);
}

TEST_F(ProjectFolderTest, NothingIsReplacedAndOnlyFilesAreCopied) {
  // A file of the project named like the links file: it is copied, and the links cannot be
  // written without replacing it, so none are counted.
  const auto links = w.file(w.downloads / "Links.txt", "mine");
  // A named pipe and a folder are not copied (and do not keep the worker waiting).
  const auto pipe = w.downloads / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto folder_path = w.downloads / "a folder";
  fs::create_directories(folder_path);
  const std::int64_t id = w.thread("Mixed", {file(links, 0), file(pipe, 1), file(folder_path, 2),
                                             page("https://a.test/", "A", 3)});
  auto reply = make(id);
  ASSERT_TRUE(reply.ok) << reply.json;
  const fs::path folder = vellumark_folder() / "Mixed";
  EXPECT_EQ(reply.json, R"({"folder":)" + testing::quoted(folder) + R"(,"copied":1,"links":0})");
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"Links.txt"}));
  EXPECT_EQ(read_file(folder / "Links.txt"), "mine");
}

// A copy that fails part-way (a full disk; here a file size limit in a child process with
// SIGXFSZ ignored, which even root cannot write past) leaves nothing of itself.
TEST(ProjectFolderCopyTest, AFailedCopyLeavesNothingBehind) {
  vellumark::testing::TempDir dir;
  const fs::path big = dir / "big.bin";
  vellumark::testing::write_file(big, std::string(200'000, 'b'));
  const fs::path folder = dir / "Project";
  fs::create_directories(folder);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{100'000, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::_exit(copy_into(big, folder) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the copy reports its failure";
  EXPECT_TRUE(fs::is_empty(folder));
}

// Another program takes the free name just found, before it is used: the folder and the
// copy go to the next free name, and what the other program made is left as it is.
TEST(ProjectFolderCopyTest, ANameTakenMeanwhileMovesOnToTheNextFreeOne) {
  vellumark::testing::TempDir dir;
  int taken = 0;
  // Takes the first `times` names found free, with a folder or a file of its own.
  auto taking = [&](int times, bool as_folder) -> FreeNameFinder {
    return [&taken, times, as_folder](const fs::path& in, std::string_view name) {
      auto found = unique_name_in(in, name);
      if (found && taken < times) {
        ++taken;
        if (as_folder)
          fs::create_directory(in / *found);
        else
          vellumark::testing::write_file(in / *found, "someone else's");
      }
      return found;
    };
  };

  auto folder = make_new_folder(dir.path(), "Tax", taking(1, true));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir / "Tax (2)");
  EXPECT_TRUE(fs::is_empty(dir / "Tax"));
  taken = 0;
  EXPECT_FALSE(make_new_folder(dir.path(), "Busy", taking(5, true))) << "five tries, then none";
  taken = 0;
  EXPECT_EQ(make_new_folder(dir.path(), "Busy", taking(4, true)), dir / "Busy (10)");

  const fs::path report = dir / "report.pdf", project = *folder;
  vellumark::testing::write_file(report, "report");
  taken = 0;
  ASSERT_TRUE(copy_into(report, project, taking(1, false)));
  EXPECT_EQ(read_file(project / "report.pdf"), "someone else's") << "never opened";
  EXPECT_EQ(read_file(project / "report (2).pdf"), "report");
}

}  // namespace
}  // namespace vellumark::app
