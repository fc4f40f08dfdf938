#include "core/store/event_vectors.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/bit_index.h"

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

// Whether the write just released is already committed: no transaction of a caller is open.
bool committed(Connection& conn) {
  return sqlite3_get_autocommit(conn.handle()) != 0;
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
    if (auto r = tx->release(); !r) return r;
  }
  std::lock_guard lock(store.bit_index_mutex());
  if (!store.bit_index()) return {};
  if (committed(conn))
    store.bit_index()->upsert(event_id, sign_bits(vector));
  else
    store.bit_index().reset();  // the caller's transaction may still roll the write back
  return {};
}

Result<void> read_event_vectors(
    Store& store, std::span<const std::int64_t> ids,
    const std::function<void(std::int64_t, std::span<const float>)>& each) {
  Connection& conn = store.conn();
  std::vector<float> floats;
  for (std::int64_t id : ids) {
    auto packed = conn.prepare_cached("SELECT embedding FROM event_vectors WHERE id = ?1");
    if (!packed) return fail(packed.error());
    if (auto b = (*packed)->bind(1, id); !b) return b;
    auto row = (*packed)->step();
    if (!row) return fail(row.error());
    if (*row) {
      copy_floats((*packed)->handle(), 0, floats);
      each(id, floats);
      continue;
    }
    // Not copied yet (a store from before the plain table, or a vector written by an older
    // build): the extension's table has it.
    auto stmt = conn.prepare_cached("SELECT embedding FROM vec_events WHERE rowid = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto b = (*stmt)->bind(1, id); !b) return b;
    auto found = (*stmt)->step();
    if (!found) return fail(found.error());
    if (!*found) continue;
    copy_floats((*stmt)->handle(), 0, floats);
    each(id, floats);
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
  {
    // vec0 maps each row id to its chunk and slot in "<table>_rowids".
    auto stmt = conn.prepare(
        "SELECT r.rowid, r.chunk_id, r.chunk_offset FROM vec_events_rowids r WHERE r.rowid > ?1 "
        "AND NOT EXISTS (SELECT 1 FROM event_vectors p WHERE p.id = r.rowid) ORDER BY r.rowid "
        "LIMIT " +
        std::to_string(limit));
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind(1, after); !b) return fail(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      missing.push_back({stmt->int64(0), stmt->int64(1), stmt->int64(2)});
    }
  }
  if (missing.empty()) return std::optional<std::int64_t>{};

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
  return std::optional<std::int64_t>(missing.back().id);
}

}  // namespace vellumark
