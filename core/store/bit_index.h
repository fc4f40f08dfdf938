#pragma once
// The in-memory copy of the stored sign-bit vectors that the meaning search pre-selects with.
//
// Each 384-dimension embedding is reduced to 384 bits (bit i set when component i is
// positive), held as six 64-bit words: bit i is bit i % 64 of word i / 64. In the 48-byte
// blobs of `vec_bits` the words are stored in order, each little-endian, so bit i is bit
// i % 8 (least significant first) of byte i / 8.
//
// The index lives in the store's bit-index slot (a mutex and an optional BitIndex): empty
// after opening, filled by the first user that finds it empty, then kept current in place:
// writing a vector upserts its bits, deleting events removes theirs. It is only touched under
// the slot's mutex (taken after the engine's mutex, never before).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

class PartThreads;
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

// The Hamming distance of each of `bits` to `query` (0 to 384), written to `out` (as long as
// `bits`). Uses the processor's 512-bit population count when it has one and `wide` is set.
void hamming_distances(std::span<const SignBits> bits, const SignBits& query,
                       std::span<std::uint16_t> out, bool wide = true);

// One entry per stored vector: `ids[i]` owns `bits[i]`. Ids are unique. The order of the
// entries carries no meaning (a removal moves the last entry into the gap).
class BitIndex {
 public:
  BitIndex();
  BitIndex(BitIndex&&) noexcept;
  BitIndex& operator=(BitIndex&&) noexcept;
  ~BitIndex();

  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  std::span<const std::int64_t> ids() const { return ids_; }
  std::span<const SignBits> bits() const { return bits_; }
  // The bits stored for an id, or none.
  std::optional<SignBits> find(std::int64_t id) const;

  // Overwrites the bits of an id already present, or adds a new entry.
  void upsert(std::int64_t id, const SignBits& bits);
  // Removes the entries of these ids; ids without an entry are ignored.
  void remove(std::span<const std::int64_t> ids);
  // Makes room for this many entries in all.
  void reserve(size_t n);
  // Adds an entry for an id known not to be present (a load from the table, which holds each
  // id once).
  void append_unchecked(std::int64_t id, const SignBits& bits);

  // The ids of the `k` entries nearest to `query` by Hamming distance (all of them when
  // there are at most `k`), in the index's order; of several entries tied at the k-th
  // distance, the first ones in that order. Linear in the size, with one counting pass over
  // the distances instead of a sort, in `parts` runs of entries on as many threads (0: a
  // number that suits the size; the answer is the same for any number; the threads are
  // started at the first call that needs them and kept), with whichever of
  // the two Hamming passes is the faster on this processor (timed once). Not safe to call
  // from two threads at once (it reuses a buffer); the slot's mutex serialises it.
  std::vector<std::int64_t> nearest(const SignBits& query, size_t k, size_t parts = 0) const;

 private:
  class Positions;  // id -> position, open addressing
  // work(part) for each part in [0, parts): the first on the calling thread, the others on
  // the index's threads.
  void run_in_parts(size_t parts, const std::function<void(size_t)>& work) const;
  // Built on the first lookup, so that loading and searching never pay for it.
  Positions& positions() const;
  std::vector<std::int64_t> ids_;
  std::vector<SignBits> bits_;
  mutable std::unique_ptr<Positions> positions_;
  mutable std::vector<std::uint16_t> distances_;
  mutable std::unique_ptr<PartThreads> threads_;
};

// Reads every stored sign-bit vector into a new index in one pass over the vector table's
// storage, skipping blobs that are not 48 bytes long. A failing statement abandons the
// partial index. Caller holds the engine's mutex; the slot's mutex is not needed to read.
Result<BitIndex> load_bit_index(Store& store);
// The same through the vector table's own row-by-row scan: slower, kept as the reference
// the one-pass load is checked against and for a storage layout the fast path does not know.
Result<BitIndex> load_bit_index_by_rows(Store& store);

// Loads the index into the store's bit-index slot when that is empty. The first search loads
// it otherwise; calling this at start moves that wait (reading every stored vector's bits)
// out of the user's first search. Takes the slot's mutex; a failure leaves the slot empty.
Result<void> ensure_bit_index(Store& store);
// The same for a caller that already holds the slot's mutex.
Result<void> ensure_bit_index_locked(Store& store);

// Brings the store's bit-index slot up to date after events were deleted (a slot that was
// never filled stays empty). Takes the slot's mutex.
void remove_from_bit_index(Store& store, std::span<const std::int64_t> ids);
// Empties the slot: the next user reloads the index from the table.
void reset_bit_index(Store& store);
// Fills an empty slot with an index that holds nothing (after everything was erased).
void clear_bit_index(Store& store);

}  // namespace vellumark
