#include "core/store/bit_index.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/log.h"
#include "core/store/part_threads.h"
#include "core/store/store.h"

namespace vellumark {
namespace {

constexpr int kMaxDistance = 384;

// The nearest entries of a large index are found in parts on several threads, each over a
// run of entries; smaller ones in one.
constexpr size_t kEntriesPerPart = 1 << 17;
constexpr size_t kMostParts = 8;

size_t most_parts() {
  return std::min(kMostParts, std::max<size_t>(std::thread::hardware_concurrency(), 1));
}

size_t nearest_parts(size_t entries) {
  return std::clamp<size_t>(entries / kEntriesPerPart, 1, most_parts());
}

void distances_portable(const SignBits* bits, size_t n, const SignBits& q, std::uint16_t* out) {
  for (size_t i = 0; i < n; ++i) {
    const SignBits& b = bits[i];
    // std::popcount is one instruction at the build's x86-64-v2 floor.
    out[i] = static_cast<std::uint16_t>(std::popcount(b[0] ^ q[0]) + std::popcount(b[1] ^ q[1]) +
                                        std::popcount(b[2] ^ q[2]) + std::popcount(b[3] ^ q[3]) +
                                        std::popcount(b[4] ^ q[4]) + std::popcount(b[5] ^ q[5]));
  }
}

// Four entries (24 words, three registers) at a time: the per-word counts of each register
// are summed into its entries with one permutation-free pattern of lane masks.
__attribute__((target("avx512f,avx512vpopcntdq"))) void distances_avx512(const SignBits* bits,
                                                                         size_t n,
                                                                         const SignBits& q,
                                                                         std::uint16_t* out) {
  // The query repeated over 24 words: registers a, b, c hold words 0-7, 8-15 and 16-23.
  alignas(64) std::uint64_t rep[24];
  for (int i = 0; i < 24; ++i) rep[i] = q[i % 6];
  const __m512i qa = _mm512_load_si512(rep);
  const __m512i qb = _mm512_load_si512(rep + 8);
  const __m512i qc = _mm512_load_si512(rep + 16);
  size_t i = 0;
  const auto* words = reinterpret_cast<const std::uint64_t*>(bits);
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t* p = words + i * 6;
    const __m512i a = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(p), qa));
    const __m512i b = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(p + 8), qb));
    const __m512i c = _mm512_popcnt_epi64(_mm512_xor_si512(_mm512_loadu_si512(p + 16), qc));
    // Entry 0: a[0..5]; entry 1: a[6..7] + b[0..3]; entry 2: b[4..7] + c[0..1]; entry 3:
    // c[2..7].
    out[i] = static_cast<std::uint16_t>(_mm512_mask_reduce_add_epi64(0x3F, a));
    out[i + 1] = static_cast<std::uint16_t>(_mm512_mask_reduce_add_epi64(0xC0, a) +
                                            _mm512_mask_reduce_add_epi64(0x0F, b));
    out[i + 2] = static_cast<std::uint16_t>(_mm512_mask_reduce_add_epi64(0xF0, b) +
                                            _mm512_mask_reduce_add_epi64(0x03, c));
    out[i + 3] = static_cast<std::uint16_t>(_mm512_mask_reduce_add_epi64(0xFC, c));
  }
  distances_portable(bits + i, n - i, q, out + i);
}

bool has_avx512_popcount() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
  }();
  return has;
}

// Whether the 512-bit pass is the faster one on this processor: on some that have it, one
// 64-bit count a word is faster. Timed once, at the first search, over a block of entries
// that stays in the cache (a few milliseconds), alternating the two so that a busy moment
// falls on both alike, and logged. Both give the same distances.
bool wide_pass_is_faster() {
  static const bool faster = [] {
    if (!has_avx512_popcount()) return false;
    constexpr size_t kEntries = 1 << 14;
    std::vector<SignBits> bits(kEntries);
    std::uint64_t x = 0x9E37'79B9'7F4A'7C15ULL;
    for (SignBits& b : bits)
      for (auto& w : b) w = x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const SignBits query = bits[kEntries / 2];
    std::vector<std::uint16_t> out(kEntries);
    double best[2] = {1e300, 1e300};
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < 20; ++round) {
      for (int wide = 0; wide < 2; ++wide) {
        const auto began = Clock::now();
        if (wide != 0)
          distances_avx512(bits.data(), kEntries, query, out.data());
        else
          distances_portable(bits.data(), kEntries, query, out.data());
        best[wide] = std::min(
            best[wide], std::chrono::duration<double, std::micro>(Clock::now() - began).count());
      }
    }
    const bool wide = best[1] < best[0];
    logger("vellumark_core::store")
        ->info("Hamming pass: {} ({:.1f} us against {:.1f} us for 16,384 entries)",
               wide ? "512-bit" : "64-bit", wide ? best[1] : best[0], wide ? best[0] : best[1]);
    return wide;
  }();
  return faster;
}

// vec0 stores a table's vectors in chunks: "<table>_chunks" holds each chunk's slot count, a
// validity bitmap (bit s of byte s / 8 for slot s) and the row ids (eight little-endian bytes
// per slot); "<table>_vector_chunks00" holds the chunk's vectors, slot after slot.
constexpr std::string_view kChunkScan =
    "SELECT c.size, c.validity, c.rowids, v.vectors FROM vec_bits_chunks c "
    "JOIN vec_bits_vector_chunks00 v ON v.rowid = c.chunk_id ORDER BY c.chunk_id";

}  // namespace

// Open addressing with linear probing over a power-of-two table of positions into the ids;
// deletion shifts the following run back, so no tombstones build up. Four bytes a slot,
// since the ids themselves are already in the index.
class BitIndex::Positions {
 public:
  explicit Positions(const std::vector<std::int64_t>& ids) : ids_(ids) {
    size_t size = 1024;
    while (size < ids.size() * 2) size *= 2;
    resize(size);
    for (size_t i = 0; i < ids.size(); ++i) set(ids[i], i);
  }
  std::optional<size_t> find(std::int64_t id) const {
    for (size_t s = home(id);; s = (s + 1) & mask_) {
      if (slots_[s] == kEmpty) return std::nullopt;
      if (ids_[slots_[s]] == id) return slots_[s];
    }
  }
  // Records the position of an id (already stored at ids[position]).
  void set(std::int64_t id, size_t position) {
    if ((count_ + 1) * 2 > slots_.size()) resize(slots_.size() * 2);
    for (size_t s = home(id);; s = (s + 1) & mask_) {
      if (slots_[s] == kEmpty) {
        slots_[s] = static_cast<std::uint32_t>(position);
        ++count_;
        return;
      }
      if (ids_[slots_[s]] == id) {
        slots_[s] = static_cast<std::uint32_t>(position);
        return;
      }
    }
  }
  // Forgets an id; call before its place in the ids changes.
  void erase(std::int64_t id) {
    size_t s = home(id);
    for (;; s = (s + 1) & mask_) {
      if (slots_[s] == kEmpty) return;
      if (ids_[slots_[s]] == id) break;
    }
    // Move back every later entry of the run whose home lies at or before the gap.
    size_t gap = s;
    for (size_t t = (gap + 1) & mask_; slots_[t] != kEmpty; t = (t + 1) & mask_) {
      const size_t h = home(ids_[slots_[t]]);
      const bool movable = gap <= t ? (h <= gap || h > t) : (h <= gap && h > t);
      if (movable) {
        slots_[gap] = slots_[t];
        gap = t;
      }
    }
    slots_[gap] = kEmpty;
    --count_;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFF'FFFF;
  // Fibonacci hashing: the top bits of the product spread even consecutive ids.
  size_t home(std::int64_t id) const {
    return static_cast<size_t>((static_cast<std::uint64_t>(id) * 0x9E37'79B9'7F4A'7C15ULL) >>
                               shift_);
  }
  void resize(size_t size) {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    count_ = 0;
    for (std::uint32_t position : old)
      if (position != kEmpty) set(ids_[position], position);
  }
  const std::vector<std::int64_t>& ids_;
  std::vector<std::uint32_t> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t count_ = 0;
};

SignBits sign_bits(std::span<const float> vector) {
  SignBits bits{};
  const size_t n = std::min<size_t>(vector.size(), bits.size() * 64);
  for (size_t i = 0; i < n; ++i)
    if (vector[i] > 0.0f) bits[i / 64] |= std::uint64_t{1} << (i % 64);
  return bits;
}

std::string sign_bits_blob(const float* values, size_t count) {
  SignBits bits = sign_bits(std::span<const float>(values, count));
  std::string blob(kSignBitsBytes, '\0');
  for (size_t w = 0; w < bits.size(); ++w)
    for (size_t b = 0; b < 8; ++b) blob[w * 8 + b] = static_cast<char>(bits[w] >> (8 * b));
  return blob;
}

std::optional<SignBits> sign_bits_from_blob(std::span<const std::uint8_t> blob) {
  if (blob.size() != kSignBitsBytes) return std::nullopt;
  SignBits bits{};
  for (size_t w = 0; w < bits.size(); ++w)
    for (size_t b = 0; b < 8; ++b) bits[w] |= std::uint64_t{blob[w * 8 + b]} << (8 * b);
  return bits;
}

void hamming_distances(std::span<const SignBits> bits, const SignBits& query,
                       std::span<std::uint16_t> out, bool wide) {
  const size_t n = std::min(bits.size(), out.size());
  if (wide && has_avx512_popcount())
    distances_avx512(bits.data(), n, query, out.data());
  else
    distances_portable(bits.data(), n, query, out.data());
}

BitIndex::BitIndex() = default;
BitIndex::BitIndex(BitIndex&& other) noexcept {
  *this = std::move(other);
}
BitIndex& BitIndex::operator=(BitIndex&& other) noexcept {
  ids_ = std::move(other.ids_);
  bits_ = std::move(other.bits_);
  distances_ = std::move(other.distances_);
  threads_ = std::move(other.threads_);
  // The table refers to the ids it was built over; a moved index builds its own when needed.
  positions_.reset();
  other.positions_.reset();
  return *this;
}
BitIndex::~BitIndex() = default;

void BitIndex::run_in_parts(size_t parts, const std::function<void(size_t)>& work) const {
  if (parts > 1 && !threads_)
    threads_ = std::make_unique<PartThreads>(most_parts() - 1, "vm-nearest");
  if (parts <= 1 || threads_->count() == 0) {
    for (size_t part = 0; part < parts; ++part) work(part);
    return;
  }
  threads_->run(
      parts - 1, [&](size_t part) { work(part + 1); }, [&] { work(0); });
}

BitIndex::Positions& BitIndex::positions() const {
  if (!positions_) positions_ = std::make_unique<Positions>(ids_);
  return *positions_;
}

std::optional<SignBits> BitIndex::find(std::int64_t id) const {
  auto at = positions().find(id);
  if (!at) return std::nullopt;
  return bits_[*at];
}

void BitIndex::upsert(std::int64_t id, const SignBits& bits) {
  if (auto at = positions().find(id)) {
    bits_[*at] = bits;
    return;
  }
  ids_.push_back(id);
  bits_.push_back(bits);
  positions_->set(id, ids_.size() - 1);
}

void BitIndex::append_unchecked(std::int64_t id, const SignBits& bits) {
  positions_.reset();
  ids_.push_back(id);
  bits_.push_back(bits);
}

void BitIndex::remove(std::span<const std::int64_t> ids) {
  for (std::int64_t id : ids) {
    auto at = positions().find(id);
    if (!at) continue;
    const size_t last = ids_.size() - 1;
    positions_->erase(id);
    if (*at != last) {
      positions_->erase(ids_[last]);
      ids_[*at] = ids_[last];
      bits_[*at] = bits_[last];
      ids_.pop_back();
      bits_.pop_back();
      positions_->set(ids_[*at], *at);
    } else {
      ids_.pop_back();
      bits_.pop_back();
    }
  }
}

void BitIndex::reserve(size_t n) {
  ids_.reserve(n);
  bits_.reserve(n);
}

std::vector<std::int64_t> BitIndex::nearest(const SignBits& query, size_t k, size_t parts) const {
  const size_t n = ids_.size();
  if (n <= k) return ids_;
  if (parts == 0) parts = nearest_parts(n);
  parts = std::clamp<size_t>(parts, 1, n);
  // Kept between calls: a fresh buffer of this size would be handed back to the system each
  // time and cost its page faults again.
  std::vector<std::uint16_t>& distances = distances_;
  distances.resize(n);
  auto part_begin = [&](size_t part) { return n * part / parts; };
  // Each part counts the distances of its entries; together they give the smallest distance
  // t at which at least k entries lie at t or nearer: everything nearer than t goes on, and
  // entries at t fill the rest, the first ones in the index's order.
  using Histogram = std::array<size_t, kMaxDistance + 1>;
  std::vector<Histogram> histograms(parts, Histogram{});
  run_in_parts(parts, [&](size_t part) {
    const size_t begin = part_begin(part), end = part_begin(part + 1);
    hamming_distances(std::span(bits_).subspan(begin, end - begin), query,
                      std::span(distances).subspan(begin, end - begin), wide_pass_is_faster());
    Histogram& histogram = histograms[part];
    for (size_t i = begin; i < end; ++i) ++histogram[distances[i]];
  });
  Histogram histogram{};
  for (const Histogram& h : histograms)
    for (int d = 0; d <= kMaxDistance; ++d) histogram[d] += h[d];
  size_t below = 0;
  int t = 0;
  while (below + histogram[t] < k) below += histogram[t++];
  // Where each part's entries go in the answer, and how many of those at t it keeps, so that
  // the answer is what one pass over the entries in order gives.
  std::vector<size_t> offset(parts + 1, 0), ties(parts, 0);
  size_t ties_left = k - below;
  for (size_t part = 0; part < parts; ++part) {
    ties[part] = std::min(histograms[part][t], ties_left);
    ties_left -= ties[part];
    size_t nearer = 0;
    for (int d = 0; d < t; ++d) nearer += histograms[part][d];
    offset[part + 1] = offset[part] + nearer + ties[part];
  }
  std::vector<std::int64_t> out(k);
  run_in_parts(parts, [&](size_t part) {
    size_t at = offset[part], at_t = ties[part];
    for (size_t i = part_begin(part), end = part_begin(part + 1); i < end; ++i) {
      const int d = distances[i];
      if (d < t) {
        out[at++] = ids_[i];
      } else if (d == t && at_t > 0) {
        out[at++] = ids_[i];
        --at_t;
      }
    }
  });
  return out;
}

Result<BitIndex> load_bit_index_by_rows(Store& store) {
  auto stmt = store.conn().prepare("SELECT rowid, embedding FROM vec_bits");
  if (!stmt) return fail(stmt.error());
  BitIndex index;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = stmt->checked_int64(0);
    if (!id) return fail(id.error());
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt->handle(), 1));
    const int size = sqlite3_column_bytes(stmt->handle(), 1);
    if (data == nullptr || size <= 0) continue;
    if (auto bits = sign_bits_from_blob({data, static_cast<size_t>(size)}))
      index.upsert(*id, *bits);
  }
  return index;
}

Result<BitIndex> load_bit_index(Store& store) {
  auto stmt = store.conn().prepare(kChunkScan);
  // A layout this build does not know (another version of the vector extension): the
  // extension's own scan still reads it.
  if (!stmt) return load_bit_index_by_rows(store);
  BitIndex index;
  // Chunks are filled one after another, so the chunk count bounds the total closely: the
  // index is allocated once.
  auto chunks = store.conn().query_int("SELECT max(chunk_id) FROM vec_bits_chunks");
  if (!chunks) return fail(chunks.error());
  bool reserved = false;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    sqlite3_stmt* s = stmt->handle();
    const std::int64_t slots = sqlite3_column_int64(s, 0);
    const auto* validity = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 1));
    const size_t validity_bytes = static_cast<size_t>(sqlite3_column_bytes(s, 1));
    const auto* rowids = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 2));
    const size_t rowid_bytes = static_cast<size_t>(sqlite3_column_bytes(s, 2));
    const auto* vectors = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 3));
    const size_t vector_bytes = static_cast<size_t>(sqlite3_column_bytes(s, 3));
    const size_t n = slots > 0 ? static_cast<size_t>(slots) : 0;
    if (validity_bytes * 8 < n || rowid_bytes < n * 8 || vector_bytes < n * kSignBitsBytes)
      return load_bit_index_by_rows(store);
    if (!reserved && chunks->value_or(0) > 0 && chunks->value_or(0) < (1 << 20)) {
      index.reserve(n * static_cast<size_t>(chunks->value_or(0)));
      reserved = true;
    }
    for (size_t slot = 0; slot < n; ++slot) {
      if (((validity[slot / 8] >> (slot % 8)) & 1) == 0) continue;
      std::int64_t id;
      std::memcpy(&id, rowids + slot * 8, 8);  // little-endian host
      if (auto bits = sign_bits_from_blob({vectors + slot * kSignBitsBytes, kSignBitsBytes}))
        index.append_unchecked(id, *bits);  // the table holds each row id once
    }
  }
  return index;
}

Result<void> ensure_bit_index_locked(Store& store) {
  if (store.bit_index()) return {};
  auto loaded = load_bit_index(store);
  if (!loaded) return fail(loaded.error());
  store.bit_index() = std::make_shared<BitIndex>(std::move(*loaded));
  return {};
}

Result<void> ensure_bit_index(Store& store) {
  std::lock_guard lock(store.bit_index_mutex());
  return ensure_bit_index_locked(store);
}

void remove_from_bit_index(Store& store, std::span<const std::int64_t> ids) {
  std::lock_guard lock(store.bit_index_mutex());
  if (store.bit_index()) store.bit_index()->remove(ids);
}

void reset_bit_index(Store& store) {
  std::lock_guard lock(store.bit_index_mutex());
  store.bit_index().reset();
}

void clear_bit_index(Store& store) {
  std::lock_guard lock(store.bit_index_mutex());
  store.bit_index() = std::make_shared<BitIndex>();
}

}  // namespace vellumark
