// The file chooser's filter as the tools' open and save dialogs give it, asked through GTK's
// own matching.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "desktop/platform/linux/gtk_shell.h"

namespace vellumark::app {
namespace {

bool shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains =
      static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  const std::string path = std::string("/home/ann/") + name;
  info.filename = path.c_str();
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FileFilter, MatchesItsExtensionsInAnyCaseUnderItsName) {
  FileDialogOptions options;
  options.filter_name = "Pictures";
  options.extensions = {"jpg", "heic", "tif"};
  GtkFileFilter* filter = file_filter_for(options);
  ASSERT_NE(filter, nullptr);
  g_object_ref_sink(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Pictures");
  for (const char* name : {"a.jpg", "B.JPG", "c.Jpg", "IMG_1.HEIC", "scan.tif"})
    EXPECT_TRUE(shows(filter, name)) << name;
  for (const char* name : {"a.jpeg", "a.jpg.txt", "jpg", "a.png", "a.tiff"})
    EXPECT_FALSE(shows(filter, name)) << name;
  g_object_unref(filter);
  EXPECT_EQ(file_filter_for(FileDialogOptions{}), nullptr) << "no extensions: every file";
}

}  // namespace
}  // namespace vellumark::app
