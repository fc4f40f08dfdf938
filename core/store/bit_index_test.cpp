#include "core/store/bit_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "core/store/store.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

Result<void> insert_bits(Store& store, std::int64_t id, const std::vector<float>& v) {
  std::string blob = sign_bits_blob(v.data(), v.size());
  auto stmt = store.conn().prepare("INSERT INTO vec_bits(rowid, embedding) VALUES (?, vec_bit(?))");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(
          id, Blob{{reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()}});
      !b)
    return b;
  return stmt->run();
}

SignBits random_bits(std::mt19937_64& rng) {
  SignBits b;
  for (auto& w : b) w = rng();
  return b;
}

int distance(const SignBits& a, const SignBits& b) {
  int d = 0;
  for (size_t w = 0; w < 6; ++w) d += std::popcount(a[w] ^ b[w]);
  return d;
}

// The index as a map, to compare with a reference.
std::map<std::int64_t, SignBits> contents(const BitIndex& index) {
  std::map<std::int64_t, SignBits> out;
  for (size_t i = 0; i < index.size(); ++i) out[index.ids()[i]] = index.bits()[i];
  return out;
}

TEST(SignBits, SetsABitForEachPositiveComponent) {
  std::vector<float> v(384, -1.0f);
  v[0] = 0.5f;
  v[9] = -1.0f;
  v[64] = 1e-30f;
  v[100] = 0.0f;
  v[101] = std::numeric_limits<float>::quiet_NaN();
  v[383] = 2.0f;
  SignBits bits = sign_bits(v);
  EXPECT_EQ(bits[0], 1u);
  EXPECT_EQ(bits[1], 1u);                 // component 64
  EXPECT_EQ(bits[5], 1ull << 63);         // component 383
  EXPECT_EQ(bits[2] & (3ull << 36), 0u);  // components 100 and 101

  EXPECT_EQ(sign_bits(std::vector<float>(384, -0.1f)), SignBits{});
  std::vector<float> short_vector(383, 1.0f);
  EXPECT_EQ(sign_bits(short_vector)[5] >> 63, 0u);  // bit 383 stays clear
  std::vector<float> long_vector(400, 1.0f);
  EXPECT_EQ(sign_bits(long_vector)[5], ~0ull);  // components past 384 are ignored
}

TEST(SignBits, BlobsOfOtherLengthsAreRejected) {
  std::vector<std::uint8_t> blob(47, 0xFF);
  EXPECT_FALSE(sign_bits_from_blob(blob));
  blob.push_back(0x01);
  auto bits = sign_bits_from_blob(blob);
  ASSERT_TRUE(bits);
  EXPECT_EQ((*bits)[5], 0x01FF'FFFF'FFFF'FFFFull);  // little-endian within each word
}

// Both kernels against a plain count, over lengths that do and do not fill whole groups of
// four entries.
TEST(HammingDistances, EveryKernelCountsTheDifferingBits) {
  std::mt19937_64 rng(3);
  const SignBits query = random_bits(rng);
  for (size_t n : {0, 1, 3, 4, 5, 17, 1000}) {
    std::vector<SignBits> bits;
    for (size_t i = 0; i < n; ++i) bits.push_back(random_bits(rng));
    if (n > 2)
      bits[1] = query, bits[2] = {~query[0], ~query[1], ~query[2], ~query[3], ~query[4], ~query[5]};
    for (bool wide : {false, true}) {
      std::vector<std::uint16_t> out(n, 999);
      hamming_distances(bits, query, out, wide);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], distance(bits[i], query)) << n << " " << i;
      if (n > 2) {
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 384);
      }
    }
  }
}

// Upserts and removals in a random order, with ids chosen to collide in the position table,
// against a plain map: every id is found with its latest bits and nothing else remains.
TEST(BitIndex, StaysEqualToAMapThroughUpsertsAndRemovals) {
  std::mt19937_64 rng(11);
  BitIndex index;
  std::map<std::int64_t, SignBits> reference;
  for (int step = 0; step < 20000; ++step) {
    // Multiples of a large power of two share their low bits; a few small ids too.
    const std::int64_t id = (rng() % 3 == 0) ? static_cast<std::int64_t>(rng() % 50)
                                             : static_cast<std::int64_t>(rng() % 3000) << 20;
    if (rng() % 3 == 0) {
      index.remove(std::vector<std::int64_t>{id});
      reference.erase(id);
    } else {
      const SignBits b = random_bits(rng);
      index.upsert(id, b);
      reference[id] = b;
    }
  }
  EXPECT_EQ(contents(index), reference);
  ASSERT_EQ(index.size(), reference.size());
  for (const auto& [id, bits] : reference) EXPECT_EQ(index.find(id), bits) << id;
  EXPECT_FALSE(index.find(-5));
  index.remove(std::vector<std::int64_t>(index.ids().begin(), index.ids().end()));
  EXPECT_TRUE(index.empty());
}

// The counting selection keeps exactly the k nearest distances, ties at the cut included,
// and everything when there are at most k entries.
TEST(BitIndex, NearestKeepsTheKSmallestDistances) {
  std::mt19937_64 rng(5);
  const SignBits query = random_bits(rng);
  BitIndex index;
  for (std::int64_t id = 1; id <= 5000; ++id) {
    SignBits b = query;
    // Few distinct distances, so that many entries tie at the cut.
    const int flips = static_cast<int>(rng() % 12);
    for (int f = 0; f < flips; ++f) b[rng() % 6] ^= 1ull << (rng() % 64);
    index.upsert(id, b);
  }
  std::vector<int> all;
  for (size_t i = 0; i < index.size(); ++i) all.push_back(distance(index.bits()[i], query));
  std::sort(all.begin(), all.end());
  for (size_t k : {1, 17, 600, 4999}) {
    std::vector<std::int64_t> near = index.nearest(query, k);
    ASSERT_EQ(near.size(), k);
    std::vector<int> got;
    for (std::int64_t id : near) got.push_back(distance(*index.find(id), query));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<int>(all.begin(), all.begin() + k)) << k;
    std::sort(near.begin(), near.end());
    EXPECT_EQ(std::adjacent_find(near.begin(), near.end()), near.end()) << "repeated id";
  }
  EXPECT_EQ(index.nearest(query, 5000).size(), 5000u);
  EXPECT_EQ(index.nearest(query, 9000).size(), 5000u);

  // With one entry more than k, the farthest one is the one left out.
  BitIndex small;
  for (std::int64_t id = 0; id < 601; ++id) small.upsert(id, query);
  SignBits far = query;
  far[0] = ~far[0];
  small.upsert(300, far);
  std::vector<std::int64_t> kept = small.nearest(query, 600);
  EXPECT_EQ(std::find(kept.begin(), kept.end(), 300), kept.end());
}

// Found in parts on several threads, the nearest are exactly those of one pass in order, ties
// at the cut and order included, whatever the number of parts.
TEST(BitIndex, NearestInPartsIsNearestInOnePass) {
  std::mt19937_64 rng(8);
  const SignBits query = random_bits(rng);
  BitIndex index;
  index.reserve(300'000);
  for (std::int64_t id = 1; id <= 300'000; ++id) {
    SignBits b = query;
    // Few distinct distances, so that the cut falls among many ties in every part.
    for (int f = 0, flips = static_cast<int>(rng() % 10); f < flips; ++f)
      b[rng() % 6] ^= 1ull << (rng() % 64);
    index.append_unchecked(id * 7 % 300'007, b);
  }
  for (size_t k : {1, 600, 20'000}) {
    const std::vector<std::int64_t> one = index.nearest(query, k, 1);
    ASSERT_EQ(one.size(), k);
    for (size_t parts : {0, 2, 3, 4, 7})
      EXPECT_EQ(index.nearest(query, k, parts), one) << k << " in " << parts << " parts";
  }
}

// The one-pass load reads the extension's chunks; it must give what the extension's own row
// scan gives, across several chunks and with deleted rows in them.
TEST(BitIndex, OnePassLoadMatchesTheRowByRowScan) {
  testing::TestStore t;
  std::mt19937_64 rng(9);
  std::normal_distribution<float> normal;
  auto tx = Transaction::begin(t.store.conn());
  ASSERT_TRUE(tx);
  for (std::int64_t id = 1; id <= 2600; ++id) {
    std::vector<float> v(384);
    for (float& x : v) x = normal(rng);
    ASSERT_TRUE(insert_bits(t.store, id * 3, v));
  }
  ASSERT_TRUE(tx->commit());
  ASSERT_TRUE(t.store.conn().exec("DELETE FROM vec_bits WHERE rowid % 7 = 0 OR rowid < 100"));

  auto fast = load_bit_index(t.store);
  auto rows = load_bit_index_by_rows(t.store);
  ASSERT_TRUE(fast) << to_string(fast.error());
  ASSERT_TRUE(rows) << to_string(rows.error());
  EXPECT_EQ(fast->size(), rows->size());
  EXPECT_GT(fast->size(), 2000u);
  EXPECT_EQ(contents(*fast), contents(*rows));

  testing::TestStore empty;
  auto none = load_bit_index(empty.store);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(BitIndex, LoadsTheStoredBitsAsTheStoreWroteThem) {
  testing::TestStore t;
  std::vector<float> a(384, -1.0f), b(384, 1.0f);
  a[3] = 0.25f;
  a[200] = 0.25f;
  b[0] = -1.0f;
  ASSERT_TRUE(insert_bits(t.store, 11, a));
  ASSERT_TRUE(insert_bits(t.store, 12, b));
  auto index = load_bit_index(t.store);
  ASSERT_TRUE(index) << to_string(index.error());
  ASSERT_EQ(index->size(), 2u);
  EXPECT_EQ(index->find(11), sign_bits(a));
  EXPECT_EQ(index->find(12), sign_bits(b));
}

}  // namespace
}  // namespace vellumark
