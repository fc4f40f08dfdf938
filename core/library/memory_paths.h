#pragma once
// What the memory knows of paths on the disk: whether it holds a path or anything inside a
// folder, and how far the library has described the files it has seen.
//
// All run on the caller's thread on the store's connection (the caller holds the engine's
// mutex) and only read. Each look-up is one step of an indexed query, so the mutex is held
// briefly whatever the memory holds. Paths are compared as the UTF-8 text they are stored as.

#include <cstdint>
#include <string_view>

#include "core/base/error.h"
#include "core/store/store.h"

namespace vellumark {

// Whether the memory holds `path`: a recorded file, an event's file, or a copied picture kept
// as an event's screenshot (screenshots of files are their own file paths).
Result<bool> memory_holds_path(Store& store, std::string_view path);

// Whether the memory holds a file inside `folder`, at any depth: a recorded file, or an
// event's file when `events_only` is false; only an event's file when it is true.
Result<bool> memory_holds_inside(Store& store, std::string_view folder, bool events_only = false);

struct LibraryProgress {
  std::int64_t seen = 0;       // distinct paths of the events of files, downloads, screenshots
  std::int64_t described = 0;  // file information rows
};

// How many of the files the memory has seen the library has described.
Result<LibraryProgress> library_progress(Store& store);

}  // namespace vellumark
