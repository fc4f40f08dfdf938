#include "core/store/event_vectors.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "core/store/bit_index.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

std::vector<float> random_vector(std::mt19937_64& rng) {
  std::normal_distribution<float> normal;
  std::vector<float> v(384);
  for (float& x : v) x = normal(rng);
  return v;
}

// A vector written only to the extension's table, as builds before the plain table did.
void insert_old_style(Store& store, std::int64_t id, const std::vector<float>& v) {
  ASSERT_TRUE(store.conn().execute(
      "INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)", id,
      Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(float)}}));
}

std::map<std::int64_t, std::vector<float>> read_all(Store& store,
                                                    const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::vector<float>> out;
  auto r = read_event_vectors(store, ids, [&](std::int64_t id, std::span<const float> v) {
    out[id] = std::vector<float>(v.begin(), v.end());
  });
  EXPECT_TRUE(r) << to_string(r.error());
  return out;
}

std::int64_t count(Store& store, const std::string& sql) {
  return store.conn().query_int(sql)->value_or(-1);
}

TEST(EventVectors, StoringWritesEveryTableAndTheLoadedIndex) {
  testing::TestStore t;
  std::mt19937_64 rng(1);
  const std::vector<float> first = random_vector(rng), second = random_vector(rng);

  // Nothing loaded yet: the slot stays empty.
  ASSERT_TRUE(store_event_vector(t.store, 7, first));
  {
    std::lock_guard lock(t.store.bit_index_mutex());
    EXPECT_FALSE(t.store.bit_index());
  }
  {
    auto loaded = load_bit_index(t.store);
    ASSERT_TRUE(loaded);
    std::lock_guard lock(t.store.bit_index_mutex());
    t.store.bit_index() = std::make_shared<BitIndex>(std::move(*loaded));
  }
  // Written again: replaced everywhere, never doubled.
  ASSERT_TRUE(store_event_vector(t.store, 7, second));
  ASSERT_TRUE(store_event_vector(t.store, 8, first));
  for (const char* table : {"vec_events", "vec_bits", "event_vectors"})
    EXPECT_EQ(count(t.store, std::string("SELECT count(*) FROM ") + table), 2) << table;
  auto vectors = read_all(t.store, {8, 7, 99});
  ASSERT_EQ(vectors.size(), 2u);
  EXPECT_EQ(vectors[7], second);
  EXPECT_EQ(vectors[8], first);
  {
    std::lock_guard lock(t.store.bit_index_mutex());
    EXPECT_EQ(t.store.bit_index()->find(7), sign_bits(second));
    EXPECT_EQ(t.store.bit_index()->find(8), sign_bits(first));
  }
  auto fresh = load_bit_index(t.store);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->find(7), sign_bits(second));

  // Inside a caller's transaction the write may still be rolled back: the index is dropped
  // and reloaded later rather than guessed at.
  ASSERT_TRUE(t.store.conn().exec("BEGIN"));
  ASSERT_TRUE(store_event_vector(t.store, 9, first));
  ASSERT_TRUE(t.store.conn().exec("ROLLBACK"));
  {
    std::lock_guard lock(t.store.bit_index_mutex());
    EXPECT_FALSE(t.store.bit_index());
  }
  EXPECT_EQ(count(t.store, "SELECT count(*) FROM event_vectors"), 2);

  // A vector of the wrong length is refused and changes nothing.
  EXPECT_FALSE(store_event_vector(t.store, 7, std::vector<float>(10, 1.0f)));
  EXPECT_EQ(read_all(t.store, {7})[7], second);
}

// A store written before the plain table: reads fall back to the extension's table until
// the copy has run, and the copy gives back exactly the stored floats, across the
// extension's chunks and around deleted rows, in steps.
TEST(EventVectors, OlderStoresAreReadAndCopiedStepByStep) {
  testing::TestStore t;
  std::mt19937_64 rng(2);
  std::map<std::int64_t, std::vector<float>> stored;
  ASSERT_TRUE(t.store.conn().exec("BEGIN"));
  for (std::int64_t id = 1; id <= 300; ++id) {
    stored[id * 2] = random_vector(rng);
    insert_old_style(t.store, id * 2, stored[id * 2]);
  }
  ASSERT_TRUE(t.store.conn().exec("COMMIT"));
  for (std::int64_t gone : {2, 40, 41 * 2, 600}) {
    ASSERT_TRUE(t.store.conn().execute("DELETE FROM vec_events WHERE rowid = ?", gone));
    stored.erase(gone);
  }
  // One already written the new way.
  stored[100] = random_vector(rng);
  ASSERT_TRUE(store_event_vector(t.store, 100, stored[100]));

  std::vector<std::int64_t> ids;
  for (std::int64_t id = 0; id <= 602; ++id) ids.push_back(id);
  EXPECT_EQ(read_all(t.store, ids), stored);

  std::int64_t after = 0;
  int steps = 0;
  for (;; ++steps) {
    auto next = copy_missing_event_vectors(t.store, after, 64);
    ASSERT_TRUE(next) << to_string(next.error());
    if (!*next) break;
    EXPECT_GT(**next, after);
    after = **next;
  }
  EXPECT_EQ(steps, 5);  // 295 to copy, 64 at a time
  EXPECT_EQ(count(t.store, "SELECT count(*) FROM event_vectors"),
            static_cast<std::int64_t>(stored.size()));
  // Read from the plain table alone now.
  ASSERT_TRUE(t.store.conn().exec("DELETE FROM vec_events"));
  EXPECT_EQ(read_all(t.store, ids), stored);
  auto again = copy_missing_event_vectors(t.store, 0, 64);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

}  // namespace
}  // namespace vellumark
