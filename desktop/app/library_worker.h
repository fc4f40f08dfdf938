#pragma once
// vm-library: runs the library pass again and again, quickly while there is work and once a
// minute when caught up, and tells the pages when the library changed.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

#include "core/library/library_pass.h"
#include "core/store/store.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

// One bounded batch of the library pass, which reaches the store through `with_store` (it
// takes the engine's mutex for each call); returns the items handled (0: nothing left).
using LibraryPass = std::function<std::size_t(const WithStore& with_store, std::size_t batch,
                                              std::span<const std::filesystem::path> sensitive)>;

inline constexpr std::size_t kLibraryBatch = 400;
inline constexpr std::size_t kLibraryBatchOnBattery = 60;
inline constexpr std::size_t kLibraryEmitEvery = 1500;

// The loop; returns at the start of the first pass after quitting was set. A null pass
// (a build without the library) makes every pass idle.
void library_loop(const AppHandle& app, const LibraryPass& pass);

}  // namespace vellumark::app
