/*
 * Looks a key up in the constant table and decompresses what it finds. `get` goes through `find`,
 * which takes one candidate index from the perfect hash and compares the stored key, and only a
 * match reaches `decompress_asset`. `hashes_for` stands apart and reads just the two hash lists.
 */
#include "desktop/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace vellumark::app {

std::uint32_t PerfectHash::candidate(std::string_view key) const {
  // Guards the two modulo operations against zero. The index built for no keys has one
  // displacement but no slots, so both sizes are tested.
  if (slots.empty() || displacements.empty()) return kNoEntry;
  const std::uint32_t d = displacements[asset_key_hash(key, 0) % displacements.size()];
  return slots[asset_key_hash(key, d) % slots.size()];
}

AssetTable::AssetTable(std::span<const AssetEntry> entries, PerfectHash index,
                       std::span<const PolicyHash> script_hashes, std::span<const PageHashes> pages)
    : entries_(entries), index_(index), script_hashes_(script_hashes), pages_(pages) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
  const std::uint32_t i = index_.candidate(key);
  // A key outside the table also hashes to some slot, so only the comparison proves a match. The
  // bounds test comes first because kNoEntry is no valid index.
  if (i >= entries_.size() || entries_[i].key != key) return nullptr;
  return &entries_[i];
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return decompress_asset(entry->stream);
}

std::vector<PolicyHash> AssetTable::hashes_for(std::string_view page) const {
  std::vector<PolicyHash> out(script_hashes_.begin(), script_hashes_.end());
  for (const PageHashes& p : pages_)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

std::optional<std::string> decompress_asset(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // The minimum of 64 keeps the doubling below from starting at zero, where it would never grow.
  std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t written = 0;
  while (true) {
    std::size_t out_left = out.size() - written;
    // Taken afresh each round, since the resize may have moved the buffer.
    auto* next = reinterpret_cast<std::uint8_t*>(out.data() + written);
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next, nullptr);
    written = out.size() - out_left;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (in_left != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // A 1000-byte stream that unpacks to 5000 bytes goes through 1000, 2000, 4000 and 8000, then
      // is cut to 5000.
      out.resize(out.size() * 2);
      continue;
    }
    // Needs more input than the stream holds (it ends early), or an error.
    return std::nullopt;
  }
}

}  // namespace vellumark::app
