#pragma once
// The pages' files as the program holds them: a read-only table, fixed at build time, of one
// brotli stream per file of the assembled pages folder, found by key through a perfect hash
// (one probe per lookup), with the policy hashes of the scripts beside it. The build's
// generator (assets/embed/) writes the table; embedded_pages.h names the program's own.
//
// Keys are the file's path inside the folder with a leading slash and forward slashes
// ("/index.html", "/js/views/search.js"), compared exactly (case included). Every lookup
// decompresses again; nothing decompressed is kept. Immutable, so safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::app {

struct AssetEntry {
  std::string_view key;
  std::string_view stream;  // one brotli stream of the file's bytes
};

// A source for a page's content security policy: "'sha256-<base64 of the digest>'".
struct PolicyHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view value;
};

// The hashes of one page's own inline scripts and styles.
struct PageHashes {
  std::string_view page;  // a key of the table
  std::span<const PolicyHash> hashes;
};

// The seeded hash that places keys: the generator and the lookup must agree on it.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // FNV alone mixes the last bytes poorly; keys that differ only there ("a.png", "b.png")
  // would share low bits, which the slot is taken from.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Where a key can be, with hash-and-displace: its bucket (hash with seed 0, modulo the
// number of buckets) gives a displacement, and the hash with that displacement, modulo the
// number of slots, gives its slot. Every slot names the entry placed there, or kNoEntry.
struct PerfectHash {
  static constexpr std::uint32_t kNoEntry = 0xffffffffu;
  std::span<const std::uint32_t> displacements;  // one per bucket
  std::span<const std::uint32_t> slots;          // entry index per slot

  // The one entry index that `key` can have, or kNoEntry (the caller compares the key).
  std::uint32_t candidate(std::string_view key) const;
};

class AssetTable {
 public:
  // `entries` in table order; `script_hashes` sorted; the spans must outlive the table.
  AssetTable(std::span<const AssetEntry> entries, PerfectHash index,
             std::span<const PolicyHash> script_hashes, std::span<const PageHashes> pages);

  // The entry stored under exactly `key`, or null.
  const AssetEntry* find(std::string_view key) const;
  // The file's bytes; none when the key is not in the table or its stream does not decode.
  std::optional<std::string> get(std::string_view key) const;
  // Every entry, in table order.
  std::span<const AssetEntry> entries() const { return entries_; }
  // What a page's policy adds: every script hash, then the page's own (a key without a
  // list of its own gets the script hashes alone).
  std::vector<PolicyHash> hashes_for(std::string_view page) const;

 private:
  std::span<const AssetEntry> entries_;
  PerfectHash index_;
  std::span<const PolicyHash> script_hashes_;
  std::span<const PageHashes> pages_;
};

// The bytes of one brotli stream: none when it ends early, is malformed, or is followed by
// anything (the partial output is dropped). The buffer starts at the stream's length and
// grows as needed.
std::optional<std::string> decompress_asset(std::string_view stream);

}  // namespace vellumark::app
