#include "core/store/event_vectors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/bit_index.h"
#include "core/store/event_listings.h"
#include "core/store/store_readers.h"

namespace vellumark {
namespace {

constexpr std::size_t kVectorBytes = 384 * sizeof(float);

Blob blob_of(std::span<const float> vector) {
  return Blob{{reinterpret_cast<const std::uint8_t*>(vector.data()), vector.size() * 4}};
}

// The floats of a column (little-endian on this host); the blob need not be aligned.
void copy_floats(sqlite3_stmt* stmt, int column, std::vector<float>& out) {
  const void* data = sqlite3_column_blob(stmt, column);
  const std::size_t bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  out.resize(bytes / 4);
  if (data != nullptr && !out.empty()) std::memcpy(out.data(), data, out.size() * 4);
}

Result<void> run_with(Connection& conn, std::string_view sql, std::int64_t id,
                      std::optional<Blob> blob = std::nullopt) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, id); !b) return b;
  if (blob)
    if (auto b = (*stmt)->bind(2, *blob); !b) return b;
  return (*stmt)->run();
}

}  // namespace

Result<void> store_event_vector(Store& store, std::int64_t event_id,
                                std::span<const float> vector) {
  Connection& conn = store.conn();
  const std::string bits = sign_bits_blob(vector.data(), vector.size());
  const Blob bits_blob{{reinterpret_cast<const std::uint8_t*>(bits.data()), bits.size()}};
  {
    auto tx = Savepoint::begin(conn);
    if (!tx) return fail(tx.error());
    // The vector extension has no upsert: an older vector goes first.
    if (auto r = run_with(conn, "DELETE FROM vec_events WHERE rowid = ?1", event_id); !r) return r;
    if (auto r = run_with(conn, "INSERT INTO vec_events(rowid, embedding) VALUES (?1, ?2)",
                          event_id, blob_of(vector));
        !r)
      return r;
    if (auto r = run_with(conn, "DELETE FROM vec_bits WHERE rowid = ?1", event_id); !r) return r;
    if (auto r = run_with(conn, "INSERT INTO vec_bits(rowid, embedding) VALUES (?1, vec_bit(?2))",
                          event_id, bits_blob);
        !r)
      return r;
    if (auto r =
            run_with(conn, "INSERT OR REPLACE INTO event_vectors(id, embedding) VALUES (?1, ?2)",
                     event_id, blob_of(vector));
        !r)
      return r;
    if (auto r = run_with(conn, "UPDATE events SET embedded = 1 WHERE id = ?1", event_id); !r)
      return r;
    if (auto r = tx->release(); !r) return r;
  }
  std::lock_guard lock(store.bit_index_mutex());
  if (!store.bit_index()) return {};
  // Whether the write just released is already committed: no transaction of a caller is open.
  if (reads_committed_state(conn))
    store.bit_index()->upsert(event_id, sign_bits(vector));
  else
    store.bit_index().reset();  // the caller's transaction may still roll the write back
  return {};
}

Result<std::vector<Event>> events_to_embed(Store& store, int limit) {
  auto stmt = store.conn().prepare(
      std::string("SELECT ") + std::string(kEventColumns) +
      " FROM events WHERE embedded = 0 AND source != 'system' ORDER BY ts_start LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, limit); !b) return fail(b.error());
  return read_events(*stmt);
}

Result<void> set_embedding_aside(Store& store, std::int64_t event_id) {
  return run_with(store.conn(), "UPDATE events SET embedded = 2 WHERE id = ?1", event_id);
}

namespace {

// The floats of the one row `select` finds for `id`; false when there is none.
Result<bool> read_one(Connection& conn, std::string_view select, std::int64_t id,
                      std::vector<float>& floats) {
  auto stmt = conn.prepare_cached(select);
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, id); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  if (*row) copy_floats((*stmt)->handle(), 0, floats);
  return *row;
}

// The floats of `id` from `event_vectors`, or false when it has no row there.
Result<bool> read_plain(Connection& conn, std::int64_t id, std::vector<float>& floats) {
  return read_one(conn, "SELECT embedding FROM event_vectors WHERE id = ?1", id, floats);
}

// Reads rows of `event_vectors` through one blob handle moved from row to row: a seek in the
// table's tree and a copy, without a statement run for each. Inside a read transaction of
// the connection it was made for. A row the handle cannot read (none with that id, a
// failure) is read by the statement instead, which tells a missing row from a failure.
class PlainVectorReader {
 public:
  explicit PlainVectorReader(Connection& conn) : conn_(conn) {}
  ~PlainVectorReader() { close(); }
  PlainVectorReader(const PlainVectorReader&) = delete;
  PlainVectorReader& operator=(const PlainVectorReader&) = delete;

  Result<bool> read(std::int64_t id, std::vector<float>& floats) {
    const int rc = blob_ != nullptr ? sqlite3_blob_reopen(blob_, id)
                                    : sqlite3_blob_open(conn_.handle(), "main", "event_vectors",
                                                        "embedding", id, 0, &blob_);
    if (rc == SQLITE_OK) {
      const int bytes = sqlite3_blob_bytes(blob_);
      floats.resize(static_cast<std::size_t>(bytes) / 4);
      if (floats.empty() || sqlite3_blob_read(blob_, floats.data(), bytes & ~3, 0) == SQLITE_OK)
        return true;
    }
    close();  // a handle that failed to move is of no more use
    return read_plain(conn_, id, floats);
  }

 private:
  void close() {
    if (blob_ != nullptr) sqlite3_blob_close(blob_);
    blob_ = nullptr;
  }
  Connection& conn_;
  sqlite3_blob* blob_ = nullptr;
};

// The floats of `id` from wherever the store's connection finds them: `event_vectors`, else
// (not copied yet: a store from before the plain table, or a vector written by an older
// build) the extension's table.
Result<bool> read_on_store(Connection& conn, std::int64_t id, std::vector<float>& floats) {
  auto plain = read_plain(conn, id, floats);
  if (!plain || *plain) return plain;
  return read_one(conn, "SELECT embedding FROM vec_events WHERE rowid = ?1", id, floats);
}

// Fewer ids than this are read on the store's connection: starting the readers' threads
// would cost more than it saves.
constexpr std::size_t kParallelFrom = 64;
// The ids read by the readers in one go, so that the floats held at once stay bounded
// (1.5 MiB) whatever the caller passes.
constexpr std::size_t kBatch = 1024;

// The ids one reader takes at a time. Small shares keep the readers busy to the end: a
// thread that starts late or runs on a busy core leaves its share to the others.
constexpr std::size_t kShare = 8;

// One batch on the readers and, once `meanwhile` is done, on the store's connection too:
// every id's floats from `event_vectors` into its slot, found or not.
Result<void> read_batch_on_readers(Store& store, std::span<const std::int64_t> ids,
                                   std::vector<std::vector<float>>& slots, std::vector<char>& found,
                                   const std::function<Result<void>()>& meanwhile) {
  std::atomic<std::size_t> next{0};
  auto drain = [&](Connection& conn) -> Result<void> {
    // One read transaction: one snapshot and one lock, not one per row.
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    {
      PlainVectorReader reader(conn);
      for (;;) {
        const std::size_t begin = next.fetch_add(kShare);
        if (begin >= ids.size()) break;
        // Ascending ids stay in storage order within a share.
        for (std::size_t i = begin; i < std::min(begin + kShare, ids.size()); ++i) {
          auto got = reader.read(ids[i], slots[i]);
          if (!got) {
            next = ids.size();  // the others stop too: the call fails anyway
            return fail(got.error());
          }
          found[i] = *got ? 1 : 0;
        }
      }
    }  // the handle is closed before the transaction ends
    return tx->commit();
  };
  auto own = [&]() -> Result<void> {
    if (meanwhile)
      if (auto r = meanwhile(); !r) {
        next = ids.size();
        return r;
      }
    return drain(store.conn());
  };
  const std::size_t parts = std::min(store.readers().count(), ids.size() / kParallelFrom + 1);
  return store.readers().run(
      parts, [&](std::size_t, Connection& conn) { return drain(conn); }, own);
}

}  // namespace

Result<void> read_event_vectors(
    Store& store, std::span<const std::int64_t> ids,
    const std::function<void(std::int64_t, std::span<const float>)>& each,
    const std::function<Result<void>()>& meanwhile) {
  Connection& conn = store.conn();
  std::vector<float> floats;
  const bool parallel = ids.size() >= kParallelFrom && reads_committed_state(conn) &&
                        store.readers().count() > 0 && store.readers().ready();
  if (!parallel) {
    if (meanwhile)
      if (auto r = meanwhile(); !r) return r;
    for (std::int64_t id : ids) {
      auto got = read_on_store(conn, id, floats);
      if (!got) return fail(got.error());
      if (*got) each(id, floats);
    }
    return {};
  }
  std::vector<std::vector<float>> slots;
  std::vector<char> found;
  bool first = true;
  for (std::size_t at = 0; at < ids.size(); at += kBatch) {
    const auto batch = ids.subspan(at, std::min(kBatch, ids.size() - at));
    slots.assign(batch.size(), {});
    found.assign(batch.size(), 0);
    if (auto r = read_batch_on_readers(store, batch, slots, found,
                                       first ? meanwhile : std::function<Result<void>()>{});
        !r)
      return r;
    first = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (found[i]) {
        each(batch[i], slots[i]);
        continue;
      }
      auto got = read_on_store(conn, batch[i], floats);  // not in the plain table
      if (!got) return fail(got.error());
      if (*got) each(batch[i], floats);
    }
  }
  return {};
}

Result<std::optional<std::int64_t>> copy_missing_event_vectors(Store& store, std::int64_t after,
                                                               std::size_t limit) {
  Connection& conn = store.conn();
  struct Missing {
    std::int64_t id;
    std::int64_t chunk;
    std::int64_t offset;
  };
  std::vector<Missing> missing;
  std::optional<std::int64_t> last;
  {
    // vec0 maps each row id to its chunk and slot in "<table>_rowids". The ids looked at are
    // bounded, not the ids copied: a stretch already copied costs one step, not a scan to
    // the end of the table.
    auto stmt = conn.prepare(
        "SELECT r.rowid, r.chunk_id, r.chunk_offset, EXISTS (SELECT 1 FROM event_vectors p "
        "WHERE p.id = r.rowid) FROM vec_events_rowids r WHERE r.rowid > ?1 ORDER BY r.rowid "
        "LIMIT " +
        std::to_string(limit));
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind(1, after); !b) return fail(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      last = stmt->int64(0);
      if (stmt->int64(3) == 0) missing.push_back({stmt->int64(0), stmt->int64(1), stmt->int64(2)});
    }
  }
  if (!last) return std::optional<std::int64_t>{};
  if (missing.empty()) return last;

  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  auto insert = conn.prepare("INSERT OR IGNORE INTO event_vectors(id, embedding) VALUES (?1, ?2)");
  if (!insert) return fail(insert.error());
  auto chunk_stmt = conn.prepare("SELECT vectors FROM vec_events_vector_chunks00 WHERE rowid = ?1");
  auto row_stmt = conn.prepare("SELECT embedding FROM vec_events WHERE rowid = ?1");
  if (!row_stmt) return fail(row_stmt.error());
  std::int64_t loaded_chunk = -1;
  std::vector<std::uint8_t> chunk;
  std::vector<float> floats;
  for (const Missing& m : missing) {
    floats.clear();
    if (chunk_stmt) {
      if (m.chunk != loaded_chunk) {
        chunk_stmt->reset();
        if (auto b = chunk_stmt->bind(1, m.chunk); !b) return fail(b.error());
        auto row = chunk_stmt->step();
        if (!row) return fail(row.error());
        chunk = *row ? chunk_stmt->blob(0) : std::vector<std::uint8_t>{};
        loaded_chunk = m.chunk;
      }
      const std::size_t at = static_cast<std::size_t>(m.offset) * kVectorBytes;
      if (m.offset >= 0 && at + kVectorBytes <= chunk.size()) {
        floats.resize(384);
        std::memcpy(floats.data(), chunk.data() + at, kVectorBytes);
      }
    }
    if (floats.empty()) {  // a layout this build does not know: read the row itself
      row_stmt->reset();
      if (auto b = row_stmt->bind(1, m.id); !b) return fail(b.error());
      auto row = row_stmt->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      copy_floats(row_stmt->handle(), 0, floats);
    }
    insert->reset();
    if (auto b = insert->bind_all(m.id, blob_of(floats)); !b) return fail(b.error());
    if (auto r = insert->run(); !r) return fail(r.error());
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  return last;
}

}  // namespace vellumark
