#pragma once
// The in-memory copy of the stored sign-bit vectors that the meaning search pre-selects with.
//
// Each 384-dimension embedding is reduced to 384 bits (bit i set when component i is
// positive), held as six 64-bit words: bit i is bit i % 64 of word i / 64. In the 48-byte
// blobs of `vec_bits` the words are stored in order, each little-endian, so bit i is bit
// i % 8 (least significant first) of byte i / 8.
//
// The index lives in the store's bit-index slot (a mutex and an optional BitIndex): empty
// after opening and after every deletion, filled by the first user that finds it empty, and
// only touched under the slot's mutex (taken after the engine's mutex, never before).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

class Store;

using SignBits = std::array<std::uint64_t, 6>;
inline constexpr size_t kSignBitsBytes = 48;

// The sign bits of a vector, as the maintenance task upserts them after writing a vector:
// components beyond the 384th are ignored, missing ones stay 0, and zero, negative values
// and NaN give 0.
SignBits sign_bits(std::span<const float> vector);
// The 48-byte blob of vec_bits for a vector: the six words in order, each little-endian, so
// bit i is bit i % 8 (least significant first) of byte i / 8.
std::string sign_bits_blob(const float* values, size_t count);
// The words of a 48-byte blob; none for a blob of any other length.
std::optional<SignBits> sign_bits_from_blob(std::span<const std::uint8_t> blob);

// Invariants: `positions` holds exactly one position per id of `entries`, pointing at it;
// ids are unique; entries are never removed (the whole index is dropped instead).
struct BitIndex {
  struct Entry {
    std::int64_t id;
    SignBits bits;
  };
  std::vector<Entry> entries;  // in load and insertion order
  std::unordered_map<std::int64_t, size_t> positions;

  // Overwrites the bits of an id already present in place (it keeps its position), or
  // appends a new entry.
  void upsert(std::int64_t id, const SignBits& bits);
};

// Reads every row of `vec_bits` into a new index, skipping blobs that are not 48 bytes long.
// A failing statement abandons the partial index. Caller holds the engine's mutex; the
// slot's mutex is not needed to read the table.
Result<BitIndex> load_bit_index(Store& store);

}  // namespace vellumark
