/*
 * Opens a store in a fresh temporary folder and throws when that fails, so a test stops there with
 * the store's own error text.
 */
#include "core/testing/test_store.h"

#include <stdexcept>

namespace vellumark::testing {

std::string test_key() {
  std::string key(32, '\0');
  for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(0xA0 + i);
  return key;
}

static Store open_or_throw(const TempDir& dir, bool encrypted) {
  auto store = Store::open(dir.path(), encrypted ? test_key() : std::string());
  if (!store) throw std::runtime_error("test store: " + to_string(store.error()));
  return std::move(*store);
}

// `dir` is declared before `store`, so the folder exists before the store opens and is removed
// after the store closes.
TestStore::TestStore(bool encrypted) : store(open_or_throw(dir, encrypted)) {}

TestStore::TestStore(const std::filesystem::path& parent)
    : dir(parent), store(open_or_throw(dir, true)) {}

}  // namespace vellumark::testing
