#pragma once
// Events shaped like a person's real memory on Linux, for test hosts and benchmarks that
// need a large one: about 1,400 a day back from a given moment, of every source the
// capture records (pages in four browsers, files and downloads of the usual kinds in the
// home folder, screenshots with their recognised lines, copied text, notes, application
// switches and a few system events), with titles and texts from a Zipf vocabulary (see
// corpus.h) so that words repeat as they do in real text. Deterministic for a given seed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/time.h"
#include "core/store/event.h"

namespace vellumark::testing {

struct RealisticMemoryOptions {
  std::size_t count = 1000;
  DateTime newest{};                // the start of the newest event
  std::string home = "/home/alex";  // the folders' and screenshots' parent
  std::uint64_t seed = 42;
};

// `count` events, oldest first, the last starting at `newest`.
std::vector<Event> realistic_memory(const RealisticMemoryOptions& options);

}  // namespace vellumark::testing
