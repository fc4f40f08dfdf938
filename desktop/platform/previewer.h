#pragma once
// A quick look at a file: the platform's previewer shows it without starting the
// application that owns its kind, and the user closes it again with Escape.

#include <filesystem>

#include "core/base/error.h"

namespace vellumark::app {

// Thread-safe. preview() hands the file over and returns at once; the previewer's own trouble
// with the file (a kind it cannot show) is not reported back.
class Previewer {
 public:
  virtual ~Previewer() = default;
  virtual Result<void> preview(const std::filesystem::path& path) = 0;
};

}  // namespace vellumark::app
