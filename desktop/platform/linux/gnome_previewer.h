#pragma once
// The quick look of this desktop: GNOME's file previewer, reached over the session bus (the
// name org.gnome.NautilusPreviewer, interface org.gnome.NautilusPreviewer2), which shows
// most kinds of file without starting their application and closes on Escape. Where the
// bus has no previewer and cannot start one, the file (a folder too) opens with its default
// application instead.

#include "desktop/platform/opener.h"
#include "desktop/platform/previewer.h"

namespace vellumark::app {

class GnomePreviewer : public Previewer {
 public:
  // `fallback` outlives the previewer.
  explicit GnomePreviewer(Opener& fallback) : fallback_(fallback) {}

  // Asks the previewer to show the file and returns without waiting for it; the bus starts
  // the previewer when it is not running. Otherwise the fallback's open_path.
  Result<void> preview(const std::filesystem::path& path) override;

 private:
  Opener& fallback_;
};

}  // namespace vellumark::app
