#include "core/base/program_layout.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace vellumark {
namespace {

TEST(ProgramLayoutTest, AnInstalledTreeFindsItsPartsWhereverItIsUnpacked) {
  testing::TempDir root;
  const fs::path prefix = root.path() / "unpacked" / "usr";
  const fs::path bin = prefix / "bin";
  fs::create_directories(bin);
  fs::create_directories(installed_layout(bin / "vellumark").helpers);

  const ProgramLayout layout = program_layout(bin / "vellumark");
  EXPECT_TRUE(layout.installed);
  // The install folders as the build names them under the prefix (libexec/vellumark, ...).
  EXPECT_EQ(layout.helpers, prefix / VELLUMARK_INSTALL_HELPERS);
  EXPECT_EQ(layout.resources, prefix / VELLUMARK_INSTALL_RESOURCES);
}

TEST(ProgramLayoutTest, AProgramOfTheBuildTreeKeepsItsPartsBesideIt) {
  testing::TempDir root;
  // A bin/ folder without the helpers' folder beside it is no installation either.
  for (const fs::path folder : {root.path() / "build" / "desktop", root.path() / "bin"}) {
    fs::create_directories(folder);
    const ProgramLayout layout = program_layout(folder / "vellumark");
    EXPECT_FALSE(layout.installed) << folder;
    EXPECT_EQ(layout.helpers, folder);
    EXPECT_EQ(layout.resources, folder);
  }
}

TEST(ProgramLayoutTest, TheRunningTestIsNoInstallation) {
  auto layout = running_program_layout();
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->installed);
}

}  // namespace
}  // namespace vellumark
