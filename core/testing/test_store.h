#pragma once
// A real encrypted store in a temporary folder, for tests.

#include <string>

#include "core/store/store.h"
#include "core/testing/temp_dir.h"

namespace vellumark::testing {

// A fixed 32-byte key: tests only.
std::string test_key();

struct TestStore {
  TempDir dir;
  Store store;

  // Opens an encrypted store (or an unencrypted one when `encrypted` is false).
  explicit TestStore(bool encrypted = true);
  // An encrypted store in a temporary folder inside `parent` (another file system, say).
  explicit TestStore(const std::filesystem::path& parent);
};

}  // namespace vellumark::testing
