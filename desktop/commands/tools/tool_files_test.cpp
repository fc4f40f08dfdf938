#include "desktop/commands/tools/tool_files.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string_view>
#include <vector>

#include "core/testing/temp_dir.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(ResultNames, SayWhatWasDoneAndCountUpFromTwo) {
  struct Case {
    fs::path input;
    unsigned n;
    std::string name;
  } cases[] = {
      {"/home/ann/Report.jpeg", 1, "Report (smaller).jpg"},
      {"/home/ann/Report.jpeg", 2, "Report (smaller) 2.jpg"},
      {"/home/ann/Report.jpeg", 3, "Report (smaller) 3.jpg"},
      {"/home/ann/archive.tar.gz", 1, "archive.tar (smaller).jpg"},
      {"/home/ann/.hidden", 1, ".hidden (smaller).jpg"},
      {"/home/ann/no extension", 1, "no extension (smaller).jpg"},
      {"/", 1, "file (smaller).jpg"},
      {"/home/ann/..", 1, "file (smaller).jpg"},
      {"/home/ann/Caf\xE9.jpg", 1, "Caf\xE9 (smaller).jpg"},  // the name's own bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(result_name(c.input, "smaller", "jpg", c.n), c.name) << c.input;
  EXPECT_EQ(result_folder("/home/ann/Report.jpeg"), "/home/ann");
  EXPECT_EQ(result_folder("Report.jpeg"), "") << "the current folder";
  EXPECT_EQ(file_name_or_empty("/home/ann/Report.jpeg"), "Report.jpeg");
  EXPECT_EQ(file_name_or_empty("/"), "");
  EXPECT_EQ(file_name_or_empty("/home/.."), "");
  EXPECT_EQ(plural_s(0), "s");
  EXPECT_EQ(plural_s(1), "");
  EXPECT_EQ(plural_s(2), "s");
}

// Whatever holds a candidate name (a file, a folder, a link to nothing) is passed over and
// left as it was, by both ways of making the new file.
TEST(WriteNewFile, TakesTheFirstFreeNameAndNeverTouchesWhatHoldsOne) {
  for (NewFileMethod method : {NewFileMethod::unnamed, NewFileMethod::hidden_name}) {
    TempDir dir;
    write_file(dir / "a 1", "someone's file");
    fs::create_directory(dir / "a 2");
    fs::create_symlink(dir / "nowhere", dir / "a 3");
    // A name taken between the choice of the name and the link.
    auto candidate = [&](unsigned n) {
      const std::string name = "a " + std::to_string(n);
      if (n == 4) write_file(dir / name, "arrived meanwhile");
      return name;
    };
    auto name = write_new_file(dir.path(), candidate, "result", method);
    ASSERT_TRUE(name) << to_string(name.error());
    EXPECT_EQ(*name, "a 5");
    EXPECT_EQ(read_file(dir / "a 5"), "result");
    EXPECT_EQ(read_file(dir / "a 1"), "someone's file");
    EXPECT_EQ(read_file(dir / "a 4"), "arrived meanwhile");
    EXPECT_TRUE(fs::is_symlink(dir / "a 3"));
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the link was not followed";
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a 1", "a 2", "a 3", "a 4", "a 5"}));
  }
}

// A result kept in parts of its input (a JPEG with segments cut out) is written from its
// pieces: more of them than one system call takes, empty ones among them.
TEST(WriteNewFile, WritesPiecesOneAfterAnother) {
  std::string source;
  for (int i = 0; i < 3000; ++i) source += std::to_string(i) + ",";
  std::vector<std::string_view> pieces;
  std::string expected;
  for (size_t at = 0, i = 0; at < source.size(); ++i) {
    const size_t length = std::min(source.size() - at, i % 3 == 0 ? size_t{0} : i % 7 + 1);
    pieces.push_back(std::string_view(source).substr(at, length));
    expected += pieces.back();
    at += length + 1;  // a byte left out between the pieces
  }
  ASSERT_GT(pieces.size(), 2048u);
  for (NewFileMethod method : {NewFileMethod::unnamed, NewFileMethod::hidden_name}) {
    TempDir dir;
    auto name = write_new_file(
        dir.path(), [](unsigned) { return "out"; }, pieces, method);
    ASSERT_TRUE(name) << to_string(name.error());
    EXPECT_EQ(read_file(dir / "out"), expected);
  }
}

TEST(WriteNewFile, GivesTheUsersUsualMode) {
  TempDir dir;
  const mode_t old = ::umask(027);
  auto name = write_new_file(
      dir.path(), [](unsigned) { return "out"; }, "x");
  ::umask(old);
  ASSERT_TRUE(name);
  struct stat st;
  ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A save that fails part-way (a full disk, here a file size limit in a child process with
// SIGXFSZ ignored, which even root cannot write past) leaves the folder as it was.
TEST(WriteNewFile, AFailedWriteLeavesNothingBehind) {
  for (NewFileMethod method : {NewFileMethod::unnamed, NewFileMethod::hidden_name}) {
    TempDir dir;
    write_file(dir / "input.jpg", "input");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit small{1000, 1000};
      ::setrlimit(RLIMIT_FSIZE, &small);
      auto name = write_new_file(
          dir.path(), [](unsigned n) { return "out " + std::to_string(n); },
          std::string(100'000, 'x'), method);
      ::_exit(name ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save reports its failure";
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"input.jpg"}));
  }
}

TEST(SaveResultFile, SavesNextToTheInputOrSaysTheFolderCannotTakeIt) {
  TempDir dir;
  write_file(dir / "Report (smaller).jpg", "older result");
  auto saved = save_result_file(dir / "Report.jpeg", "smaller", "jpg", "new");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, dir / "Report (smaller) 2.jpg");
  EXPECT_EQ(read_file(*saved), "new");
  EXPECT_EQ(output_path_next_to(dir / "Report.jpeg", "smaller", "jpg"),
            dir / "Report (smaller) 3.jpg");

  auto nowhere = save_result_file(dir / "missing" / "Report.jpeg", "smaller", "jpg", "new");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, kSaveFailedText);
  if (::geteuid() != 0) {
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto refused = save_result_file(dir / "locked" / "Report.jpeg", "smaller", "jpg", "new");
    fs::permissions(dir / "locked", fs::perms::owner_all);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kSaveFailedText);
    EXPECT_TRUE(listing(dir / "locked").empty());
  }
}

// Only a regular file is read: anything else answers at once, without blocking on a pipe
// that has no writer or reading a device without end.
TEST(ReadInputFile, ReadsRegularFilesOnly) {
  TempDir dir;
  write_file(dir / "scan.pdf", "bytes");
  write_file(dir / "empty.pdf", "");
  fs::create_symlink(dir / "scan.pdf", dir / "link.pdf");
  fs::create_directory(dir / "folder.pdf");
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  {
    // Bigger than any input is read: refused from its size, not read.
    std::FILE* huge = std::fopen((dir / "huge.pdf").c_str(), "w");
    ASSERT_TRUE(huge);
    ASSERT_EQ(::ftruncate(::fileno(huge), static_cast<off_t>(kMaxToolInputBytes + 1)), 0);
    std::fclose(huge);
  }
  struct Case {
    fs::path path;
    std::optional<std::string> bytes;
    std::string refusal;
  } cases[] = {
      {dir / "scan.pdf", "bytes", ""},
      {dir / "empty.pdf", "", ""},
      {dir / "link.pdf", "bytes", ""},
      {dir / "missing.pdf", std::nullopt, "\"missing.pdf\" couldn't be opened."},
      {dir / "folder.pdf", std::nullopt, "\"folder.pdf\" couldn't be opened."},
      {dir / "pipe.pdf", std::nullopt, "\"pipe.pdf\" couldn't be opened."},
      {"/dev/zero", std::nullopt, "\"zero\" couldn't be opened."},
      {dir / "huge.pdf", std::nullopt, "\"huge.pdf\" couldn't be opened."},
      {fs::path(std::string("/etc/hostname\0.pdf", 18)), std::nullopt,
       std::string("\"hostname\0.pdf\" couldn't be opened.", 35)},
      {"/", std::nullopt, "\"\" couldn't be opened."},
  };
  for (const Case& c : cases) {
    auto read = read_input_file(c.path);
    if (c.bytes) {
      ASSERT_TRUE(read) << c.path;
      EXPECT_EQ(*read, *c.bytes);
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error().message, c.refusal);
    }
  }
}

// What is no regular file is refused from its kind alone, without being opened: opening a
// device can act on it, and opening a pipe that has no writer would wait. The file system's
// own report of each open tells.
TEST(ReadInputFile, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
  TempDir dir;
  write_file(dir / "scan.pdf", "bytes");
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe.pdf", dir / "link to pipe.pdf");
  struct Case {
    const char* name;
    const char* watched;  // the file whose opens are counted
    bool read;
  } cases[] = {
      {"scan.pdf", "scan.pdf", true},  // the watch sees an open
      {"pipe.pdf", "pipe.pdf", false},
      {"link to pipe.pdf", "pipe.pdf", false},
  };
  for (const Case& c : cases) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / c.watched).c_str(), IN_OPEN), 0);
    EXPECT_EQ(read_input_file(dir / c.name).has_value(), c.read) << c.name;
    // An open is reported before it returns, so what the watch holds now is the whole story.
    alignas(inotify_event) char events[4096];
    const bool opened = ::read(watch, events, sizeof events) > 0;
    ::close(watch);
    EXPECT_EQ(opened, c.read) << c.name;
  }
}

}  // namespace
}  // namespace vellumark::app
