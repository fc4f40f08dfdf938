#include "core/store/fts_scores.h"

#include <cmath>
#include <cstring>
#include <string>

namespace vellumark {
namespace {

// bm25()'s constants.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// The table of each row's column sizes that the index keeps beside events_fts.
constexpr const char* kSizesTable = "events_fts_docsize";

// A row's length in tokens from the table of row sizes, read through one blob handle that
// moves from row to row.
class RowSizes {
 public:
  RowSizes() = default;
  RowSizes(const RowSizes&) = delete;
  RowSizes& operator=(const RowSizes&) = delete;
  ~RowSizes() { close(); }

  // The sum of the row's column sizes, decoded as the index decodes them; none when the
  // row's sizes cannot be read or decoded here (the index's own reading then decides).
  std::optional<int> total(sqlite3* db, std::int64_t rowid, int columns) {
    const int rc = blob_ != nullptr
                       ? sqlite3_blob_reopen(blob_, rowid)
                       : sqlite3_blob_open(db, "main", kSizesTable, "sz", rowid, 0, &blob_);
    if (rc != SQLITE_OK) {
      close();  // a handle that failed to move is of no more use
      return std::nullopt;
    }
    const int bytes = sqlite3_blob_bytes(blob_);
    if (bytes <= 0 || bytes > static_cast<int>(sizeof(buffer_))) return std::nullopt;
    if (sqlite3_blob_read(blob_, buffer_, bytes, 0) != SQLITE_OK) return std::nullopt;
    // One varint per column, filling the blob exactly; sizes of 2^28 tokens or more are left
    // to the index's own decoding.
    int sum = 0, at = 0;
    for (int c = 0; c < columns; ++c) {
      std::uint32_t value = 0;
      int i = 0;
      for (;; ++i) {
        if (at + i >= bytes || i == 4) return std::nullopt;
        const unsigned char byte = buffer_[at + i];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) break;
      }
      at += i + 1;
      sum += static_cast<int>(value);
    }
    if (at != bytes) return std::nullopt;
    return sum;
  }

 private:
  void close() {
    if (blob_ != nullptr) sqlite3_blob_close(blob_);
    blob_ = nullptr;
  }

  sqlite3_blob* blob_ = nullptr;
  unsigned char buffer_[64];
};

// What one query keeps from row to row.
struct QueryState {
  RowSizes sizes;
  std::int64_t rows = 0;    // rows in the index
  std::int64_t tokens = 0;  // tokens in all of them
  double avgdl = 0;
  std::vector<double> idf;  // per phrase, as bm25() computes it (the counting function only)
  std::vector<double> freq;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
  ++*static_cast<sqlite3_int64*>(hits);
  return SQLITE_OK;
}

// The query's state, made at its first row: the index's totals and, when `with_idf`, each
// phrase's inverse document frequency.
QueryState* state_of(const Fts5ExtensionApi* api, Fts5Context* fts, bool with_idf, int& rc) {
  if (auto* state = static_cast<QueryState*>(api->xGetAuxdata(fts, 0))) return state;
  auto state = std::make_unique<QueryState>();
  const int phrases = api->xPhraseCount(fts);
  state->freq.assign(static_cast<std::size_t>(phrases), 0.0);
  sqlite3_int64 rows = 0, tokens = 0;
  rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return nullptr;
  state->rows = rows;
  state->tokens = tokens;
  state->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  if (with_idf) {
    for (int i = 0; i < phrases; ++i) {
      sqlite3_int64 hits = 0;
      rc = api->xQueryPhrase(fts, i, &hits, count_row);
      if (rc != SQLITE_OK) return nullptr;
      double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
      if (idf <= 0.0) idf = 1e-6;
      state->idf.push_back(idf);
    }
  }
  rc = api->xSetAuxdata(fts, state.get(), [](void* p) { delete static_cast<QueryState*>(p); });
  if (rc != SQLITE_OK) return nullptr;  // the index has destroyed it
  return state.release();
}

// Each phrase's weighted count of hits in the current row (the weights by column follow the
// table name among the function's arguments, as bm25()'s follow its first), and the row's
// length.
int row_figures(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                QueryState& state, int nargs, sqlite3_value** args, double& length) {
  std::fill(state.freq.begin(), state.freq.end(), 0.0);
  int instances = 0;
  int rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) {
      const double w = (nargs > column) ? sqlite3_value_double(args[column]) : 1.0;
      state.freq[static_cast<std::size_t>(phrase)] += w;
    }
  }
  if (rc != SQLITE_OK) return rc;
  std::optional<int> tokens =
      state.sizes.total(sqlite3_context_db_handle(ctx), api->xRowid(fts), api->xColumnCount(fts));
  if (!tokens) {
    int n = 0;
    rc = api->xColumnSize(fts, -1, &n);
    tokens = n;
  }
  length = static_cast<double>(*tokens);
  return rc;
}

double phrase_score(double idf, double freq, double length, double avgdl) {
  return idf * ((freq * (kK1 + 1.0)) / (freq + kK1 * (1 - kB + kB * length / avgdl)));
}

// vm_bm25(events_fts, weights...): bm25(events_fts, weights...).
void bm25_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs,
                   sqlite3_value** args) {
  int rc = SQLITE_OK;
  QueryState* state = state_of(api, fts, true, rc);
  double length = 0;
  if (state != nullptr) rc = row_figures(api, fts, ctx, *state, nargs, args, length);
  if (state == nullptr || rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  double score = 0.0;
  for (std::size_t i = 0; i < state->idf.size(); ++i)
    score += phrase_score(state->idf[i], state->freq[i], length, state->avgdl);
  sqlite3_result_double(ctx, -1.0 * score);
}

// What vm_bm25_parts gives for each row of a one-phrase expression.
struct RowParts {
  std::int64_t rows;
  std::int64_t tokens;
  double length;
  double freq;
};

// vm_bm25_parts(events_fts, weights...): the figures bm25() combines for the row, without the
// phrase's document frequency; NULL for an expression of more than one phrase.
void parts_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs,
                    sqlite3_value** args) {
  if (api->xPhraseCount(fts) != 1) return sqlite3_result_null(ctx);
  int rc = SQLITE_OK;
  QueryState* state = state_of(api, fts, false, rc);
  double length = 0;
  if (state != nullptr) rc = row_figures(api, fts, ctx, *state, nargs, args, length);
  if (state == nullptr || rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  const RowParts parts{state->rows, state->tokens, length, state->freq[0]};
  sqlite3_result_blob(ctx, &parts, sizeof(parts), SQLITE_TRANSIENT);
}

fts5_api* fts5_api_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
  (void)sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

std::string weight_marks(std::size_t weights, int first) {
  std::string out;
  for (std::size_t i = 0; i < weights; ++i) out += ", ?" + std::to_string(first + i);
  return out;
}

Result<void> bind_weights(Statement& stmt, std::span<const double> weights, int first) {
  for (std::size_t i = 0; i < weights.size(); ++i)
    if (auto b = stmt.bind(first + static_cast<int>(i), weights[i]); !b) return b;
  return {};
}

// The one-pass scores of a one-phrase expression over the whole index; none when the
// expression has more phrases.
Result<std::optional<std::vector<FtsScore>>> one_phrase_scores(Connection& conn,
                                                               std::string_view expression,
                                                               std::span<const double> weights) {
  auto stmt =
      conn.prepare("SELECT rowid, vm_bm25_parts(events_fts" + weight_marks(weights.size(), 2) +
                   ") FROM events_fts WHERE events_fts MATCH ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, expression); !b) return fail(b.error());
  if (auto b = bind_weights(*stmt, weights, 2); !b) return fail(b.error());
  struct Row {
    std::int64_t id;
    double length, freq;
  };
  std::vector<Row> rows;
  std::int64_t total_rows = 0, total_tokens = 0;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    const void* blob = sqlite3_column_blob(stmt->handle(), 1);
    if (blob == nullptr || sqlite3_column_bytes(stmt->handle(), 1) != sizeof(RowParts))
      return std::optional<std::vector<FtsScore>>{};
    RowParts parts;
    std::memcpy(&parts, blob, sizeof(parts));
    total_rows = parts.rows;
    total_tokens = parts.tokens;
    rows.push_back({stmt->int64(0), parts.length, parts.freq});
  }
  // The rows that hold the phrase are the matches: counted here rather than in a second pass.
  const sqlite3_int64 hits = static_cast<sqlite3_int64>(rows.size());
  double idf = std::log((total_rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  const double avgdl = static_cast<double>(total_tokens) / static_cast<double>(total_rows);
  std::vector<FtsScore> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    double score = 0.0;
    score += phrase_score(idf, r.freq, r.length, avgdl);
    const double bm25 = -1.0 * score;
    out.push_back({r.id, -bm25});
  }
  return std::optional(std::move(out));
}

}  // namespace

Result<void> register_fts_scores(Connection& conn) {
  fts5_api* api = fts5_api_of(conn.handle());
  if (api == nullptr || api->iVersion < 2) return fail("the full-text index has no functions API");
  if (api->xCreateFunction(api, "vm_bm25", nullptr, bm25_function, nullptr) != SQLITE_OK ||
      api->xCreateFunction(api, "vm_bm25_parts", nullptr, parts_function, nullptr) != SQLITE_OK)
    return fail(sqlite_error(conn.handle(), sqlite3_errcode(conn.handle())));
  return {};
}

Result<std::vector<FtsScore>> fts_scores(
    Connection& conn, std::string_view expression, std::span<const double> weights,
    std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  if (!window) {
    auto one = one_phrase_scores(conn, expression, weights);
    if (!one) return fail(one.error());
    if (*one) return std::move(**one);
  }
  std::string sql = "SELECT rowid, -vm_bm25(events_fts" + weight_marks(weights.size(), 4) +
                    ") FROM events_fts WHERE events_fts MATCH ?1";
  if (window) sql += " AND rowid BETWEEN ?2 AND ?3";
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, expression); !b) return fail(b.error());
  if (window) {
    if (auto b = stmt->bind_all(expression, window->first, window->second); !b)
      return fail(b.error());
  }
  if (auto b = bind_weights(*stmt, weights, 4); !b) return fail(b.error());
  std::vector<FtsScore> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return out;
    out.push_back({stmt->int64(0), stmt->real(1)});
  }
}

}  // namespace vellumark
