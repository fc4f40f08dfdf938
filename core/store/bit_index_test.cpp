#include "core/store/bit_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

TEST(BitIndex, UpsertKeepsOneEntryAtItsFirstPosition) {
  BitIndex index;
  index.upsert(7, SignBits{1});
  index.upsert(9, SignBits{2});
  index.upsert(7, SignBits{3});
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.entries[0].id, 7);
  EXPECT_EQ(index.entries[0].bits, SignBits{3});
  EXPECT_EQ(index.positions.at(7), 0u);
  EXPECT_EQ(index.positions.at(9), 1u);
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
  ASSERT_EQ(index->entries.size(), 2u);
  EXPECT_EQ(index->entries[index->positions.at(11)].bits, sign_bits(a));
  EXPECT_EQ(index->entries[index->positions.at(12)].bits, sign_bits(b));

  testing::TestStore empty;
  auto none = load_bit_index(empty.store);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
}

}  // namespace
}  // namespace vellumark
