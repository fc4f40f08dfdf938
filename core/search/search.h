#pragma once
// The one operation behind every search of the memory.
//
// search_memory reads the query (time phrases, kinds, a mention of where something came
// from), finds candidates by keywords and by meaning, ranks them and assembles the whole
// response. It only reads the store, apart from the store's temporary vocabulary view and
// the lazily loaded bit index. The caller holds the engine's mutex for the whole call.

#include <cstddef>
#include <string_view>

#include "core/base/time.h"
#include "core/embed/embedder.h"
#include "core/search/options.h"
#include "core/search/response.h"
#include "core/store/store.h"

namespace vellumark {

inline constexpr std::size_t kDefaultSearchLimit = 40;

// `embedder` may be null: the search then runs on keywords alone.
Result<SearchResponse> search_memory(Store& store, Embedder* embedder, std::string_view query,
                                     const LocalNow& now, std::size_t limit,
                                     const SearchOptions& options);

}  // namespace vellumark
