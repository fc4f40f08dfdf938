#pragma once
// Whether the memory lists a file, asked from any thread without the engine's mutex: the
// page server checks the path of a picture it is asked for with it before it reads the
// file, so that a page can only ever make it read files the memory already knows.
//
// One connection of its own to the store's file that only reads, opened on the first
// question (the key's text is kept until then and wiped once it is handed over) and behind
// a mutex of its own, held for the one short question. It sees what is committed. A store
// whose file cannot be opened this way answers every question with a failure, and is not
// tried again.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

class FileLookup {
 public:
  // `key_text` is the key as SQLCipher takes it (empty for an unencrypted store).
  FileLookup(std::filesystem::path db_path, std::string key_text);
  ~FileLookup();
  FileLookup(const FileLookup&) = delete;
  FileLookup& operator=(const FileLookup&) = delete;

  // True when `path` is, byte for byte, the path of a file record of the library, the file
  // of an event, or the saved picture of a copy. Three indexed look-ups: bounded whatever
  // the size of the memory.
  Result<bool> lists_file(std::string_view path);

 private:
  Result<Connection*> connection();  // the mutex is held

  std::filesystem::path db_path_;
  std::string key_text_;
  std::mutex mutex_;
  std::optional<Connection> conn_;
  bool broken_ = false;
};

}  // namespace vellumark
