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

// Many ids are read on the store's extra readers, a few (or any inside an open transaction)
// on its own connection: the rows, their order and what the caller's own step sees are the
// same either way, and a write not yet committed is read back, which only the store's own
// connection can see.
TEST(EventVectors, ManyAreReadInOrderOnAnyConnectionThatSeesThem) {
  testing::TestStore t;
  std::mt19937_64 rng(3);
  std::map<std::int64_t, std::vector<float>> stored;
  ASSERT_TRUE(t.store.conn().exec("BEGIN"));
  for (std::int64_t id = 1; id <= 400; ++id)
    if (id % 7 != 0) {
      stored[id] = random_vector(rng);
      ASSERT_TRUE(store_event_vector(t.store, id, stored[id]));
    }
  ASSERT_TRUE(t.store.conn().exec("COMMIT"));

  using Read = std::vector<std::pair<std::int64_t, std::vector<float>>>;
  auto read_in_order = [&](const std::vector<std::int64_t>& ids, Result<void> step_result,
                           bool& step_ran, Read& out) {
    out.clear();
    step_ran = false;
    return read_event_vectors(
        t.store, ids,
        [&](std::int64_t id, std::span<const float> v) {
          EXPECT_TRUE(step_ran) << "each before the caller's step";
          out.emplace_back(id, std::vector<float>(v.begin(), v.end()));
        },
        [&]() -> Result<void> {
          step_ran = true;
          return step_result;
        });
  };
  auto expected = [&](const std::vector<std::int64_t>& ids) {
    Read out;
    for (std::int64_t id : ids)
      if (stored.count(id)) out.emplace_back(id, stored[id]);
    return out;
  };

  std::vector<std::int64_t> many;
  for (std::int64_t id = 0; id <= 410; ++id) many.push_back(id);
  std::vector<std::int64_t> few = {3, 7, 9, 999};
  Read got;
  bool ran = false;
  for (std::vector<std::int64_t>* ids : {&many, &few}) {
    ASSERT_TRUE(read_in_order(*ids, {}, ran, got));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(got == expected(*ids));
    // The caller's step fails: so does the call, and nothing is handed over.
    auto failed = read_in_order(*ids, fail("the filter failed"), ran, got);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(got.empty());
  }

  // Inside a transaction of the caller: its own writes are read, not the committed rows.
  const std::vector<float> committed_5 = stored[5];
  ASSERT_TRUE(t.store.conn().exec("BEGIN"));
  stored[5] = random_vector(rng);
  stored[7] = random_vector(rng);
  ASSERT_TRUE(store_event_vector(t.store, 5, stored[5]));
  ASSERT_TRUE(store_event_vector(t.store, 7, stored[7]));
  ASSERT_TRUE(read_in_order(many, {}, ran, got));
  EXPECT_TRUE(got == expected(many));
  ASSERT_TRUE(t.store.conn().exec("ROLLBACK"));
  stored[5] = committed_5;
  stored.erase(7);

  // Between reads the readers hold no snapshot: the log can be emptied and the file
  // rewritten, as erasing the memory does, and they read the rewritten file.
  ASSERT_TRUE(read_in_order(many, {}, ran, got));
  EXPECT_EQ(t.store.conn().query_int("PRAGMA wal_checkpoint(TRUNCATE)")->value_or(-1), 0)
      << "a reader kept the log busy";
  auto vacuumed = t.store.conn().exec(
      "DELETE FROM event_vectors WHERE id > 300; DELETE FROM vec_events WHERE rowid > 300; "
      "VACUUM;");
  ASSERT_TRUE(vacuumed) << to_string(vacuumed.error());
  for (auto it = stored.begin(); it != stored.end();)
    it = it->first > 300 ? stored.erase(it) : std::next(it);
  ASSERT_TRUE(read_in_order(many, {}, ran, got));
  EXPECT_TRUE(got == expected(many));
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
