#include "core/store/bit_index.h"

#include <algorithm>
#include <optional>

#include "core/store/store.h"

namespace vellumark {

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

void BitIndex::upsert(std::int64_t id, const SignBits& bits) {
  auto [it, inserted] = positions.try_emplace(id, entries.size());
  if (inserted)
    entries.push_back({id, bits});
  else
    entries[it->second].bits = bits;
}

Result<BitIndex> load_bit_index(Store& store) {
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

}  // namespace vellumark
