#include "core/store/fts_scores.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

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

  // Closes the handle, which keeps a read of its connection open.
  void close() {
    if (blob_ != nullptr) sqlite3_blob_close(blob_);
    blob_ = nullptr;
  }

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
  std::vector<int> last_offsets;  // per column (the hits function only)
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

// The score of a row of a one-phrase expression, with the steps bm25() takes (a sum from 0,
// negated twice): the same double. Never larger for a longer row.
double one_phrase_score(double idf, double freq, double length, double avgdl) {
  double score = 0.0;
  score += phrase_score(idf, freq, length, avgdl);
  const double bm25 = -1.0 * score;
  return -bm25;
}

// bm25()'s inverse document frequency of a phrase that `hits` of `rows` rows hold.
double phrase_idf(std::int64_t rows, std::int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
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

// What vm_bm25_hits collects: for each row of a one-phrase expression, in rowid order, its
// weighted count of hits and the fewest tokens it can hold given where they are; and the
// index's totals.
struct RowHits {
  std::int64_t id;
  double freq;
  std::int32_t shortest;
};
struct HitsSink {
  std::vector<RowHits> rows;
  std::int64_t total_rows = 0;
  std::int64_t total_tokens = 0;
  int columns = 0;
  bool many_phrases = false;  // the expression has more than one: nothing is collected
};
constexpr const char* kHitsSink = "vellumark_hits_sink";

// vm_bm25_hits(events_fts, sink, weights...): appends the row's figures to the sink (a
// pointer bound as kHitsSink), the count summed as vm_bm25_parts sums it, without reading the
// row's length. Writes to the sink rather than returning a value: each row's blob, copied out
// and read back, cost more than the figures.
void hits_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nargs,
                   sqlite3_value** args) {
  auto* sink =
      nargs > 0 ? static_cast<HitsSink*>(sqlite3_value_pointer(args[0], kHitsSink)) : nullptr;
  if (sink == nullptr) return sqlite3_result_error(ctx, "vm_bm25_hits needs its sink", -1);
  if (api->xPhraseCount(fts) != 1) {
    sink->many_phrases = true;
    return sqlite3_result_null(ctx);
  }
  int rc = SQLITE_OK;
  QueryState* state = state_of(api, fts, false, rc);
  if (state == nullptr) return sqlite3_result_error_code(ctx, rc);
  const int columns = api->xColumnCount(fts);
  const int weights = nargs - 1;  // after the sink, one per column
  std::vector<int>& last = state->last_offsets;
  last.assign(static_cast<std::size_t>(std::max(columns, 0)), -1);
  // The phrase's hits in the order xInst gives them (by column, then offset; one phrase has
  // no others to interleave), read from its position list without building xInst's array:
  // the weights are summed in row_figures' order, which gives the same double.
  double freq = 0.0;
  Fts5PhraseIter it;
  int column = 0, offset = 0;
  rc = api->xPhraseFirst(fts, 0, &it, &column, &offset);
  for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
    freq += (weights > column) ? sqlite3_value_double(args[1 + column]) : 1.0;
    if (column < columns)
      last[static_cast<std::size_t>(column)] =
          std::max(last[static_cast<std::size_t>(column)], offset);
  }
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  // A hit at offset k of a column means the column holds at least k + 1 tokens.
  std::int64_t shortest = 0;
  for (int at : last)
    if (at >= 0) shortest += static_cast<std::int64_t>(at) + 1;
  sink->rows.push_back({api->xRowid(fts), freq,
                        static_cast<std::int32_t>(std::min<std::int64_t>(
                            shortest, std::numeric_limits<std::int32_t>::max()))});
  sink->total_rows = state->rows;
  sink->total_tokens = state->tokens;
  sink->columns = columns;
  sqlite3_result_null(ctx);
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
  const double idf = phrase_idf(total_rows, static_cast<std::int64_t>(rows.size()));
  const double avgdl = static_cast<double>(total_tokens) / static_cast<double>(total_rows);
  std::vector<FtsScore> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back({r.id, one_phrase_score(idf, r.freq, r.length, avgdl)});
  return std::optional(std::move(out));
}

}  // namespace

Result<void> register_fts_scores(Connection& conn) {
  fts5_api* api = fts5_api_of(conn.handle());
  if (api == nullptr || api->iVersion < 2) return fail("the full-text index has no functions API");
  if (api->xCreateFunction(api, "vm_bm25", nullptr, bm25_function, nullptr) != SQLITE_OK ||
      api->xCreateFunction(api, "vm_bm25_parts", nullptr, parts_function, nullptr) != SQLITE_OK ||
      api->xCreateFunction(api, "vm_bm25_hits", nullptr, hits_function, nullptr) != SQLITE_OK)
    return fail(sqlite_error(conn.handle(), sqlite3_errcode(conn.handle())));
  return {};
}

namespace {

// Every match with bm25()'s own formula per row (any expression, any window).
Result<std::vector<FtsScore>> scores_row_by_row(
    Connection& conn, std::string_view expression, std::span<const double> weights,
    std::optional<std::pair<std::int64_t, std::int64_t>> window) {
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

}  // namespace

Result<std::vector<FtsScore>> fts_scores(
    Connection& conn, std::string_view expression, std::span<const double> weights,
    std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  if (!window) {
    auto one = one_phrase_scores(conn, expression, weights);
    if (!one) return fail(one.error());
    if (*one) return std::move(**one);
  }
  return scores_row_by_row(conn, expression, weights, window);
}

namespace {

// A match waiting to be handed out: its exact score once known, else the bound of it.
struct RankedMatch {
  std::int64_t id;
  double key;
  double freq;
  bool exact;
};

// Whether `a` comes after `b`: the order of a max-heap whose top is the next best.
bool comes_after(const RankedMatch& a, const RankedMatch& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.id > b.id;
}

}  // namespace

struct FtsRanking::State {
  Connection* conn = nullptr;
  std::string expression;
  std::vector<double> weights;
  double idf = 0;
  double avgdl = 0;
  int columns = 0;
  std::vector<RankedMatch> heap;  // a heap once `heaped`
  bool heaped = false;
  RowSizes sizes;

  // The row's length as the scoring reads it: from its sizes, else through the index (a row
  // whose sizes this reading cannot decode).
  Result<double> length_of(std::int64_t id) {
    if (auto tokens = sizes.total(conn->handle(), id, columns)) return static_cast<double>(*tokens);
    auto stmt = conn->prepare("SELECT vm_bm25_parts(events_fts" + weight_marks(weights.size(), 3) +
                              ") FROM events_fts WHERE events_fts MATCH ?1 AND rowid = ?2");
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(expression, id); !b) return fail(b.error());
    if (auto b = bind_weights(*stmt, weights, 3); !b) return fail(b.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    const void* blob = *row ? sqlite3_column_blob(stmt->handle(), 0) : nullptr;
    if (blob == nullptr || sqlite3_column_bytes(stmt->handle(), 0) != sizeof(RowParts))
      return fail("the length of a full-text match could not be read");
    RowParts parts;
    std::memcpy(&parts, blob, sizeof(parts));
    return parts.length;
  }
};

FtsRanking::FtsRanking(std::unique_ptr<State> state) : state_(std::move(state)) {}
FtsRanking::FtsRanking(FtsRanking&&) noexcept = default;
FtsRanking& FtsRanking::operator=(FtsRanking&&) noexcept = default;
FtsRanking::~FtsRanking() = default;

FtsRanking FtsRanking::of_scores(std::vector<FtsScore> scores) {
  auto state = std::make_unique<State>();
  state->heap.reserve(scores.size());
  for (const FtsScore& s : scores) state->heap.push_back({s.id, s.score, 0.0, true});
  return FtsRanking(std::move(state));
}

Result<FtsRanking> FtsRanking::of(Connection& conn, std::string_view expression,
                                  std::span<const double> weights,
                                  std::optional<std::pair<std::int64_t, std::int64_t>> window) {
  if (window) {
    auto scores = scores_row_by_row(conn, expression, weights, window);
    if (!scores) return fail(scores.error());
    return of_scores(std::move(*scores));
  }
  auto stmt = conn.prepare("SELECT vm_bm25_hits(events_fts, ?2" + weight_marks(weights.size(), 3) +
                           ") FROM events_fts WHERE events_fts MATCH ?1");
  if (!stmt) return fail(stmt.error());
  HitsSink sink;
  if (auto b = stmt->bind(1, expression); !b) return fail(b.error());
  if (const int rc = sqlite3_bind_pointer(stmt->handle(), 2, &sink, kHitsSink, nullptr);
      rc != SQLITE_OK)
    return fail(sqlite_error(conn.handle(), rc));
  if (auto b = bind_weights(*stmt, weights, 3); !b) return fail(b.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    if (sink.many_phrases) {
      // More than one phrase: every row is scored by the formula itself.
      auto scores = scores_row_by_row(conn, expression, weights, window);
      if (!scores) return fail(scores.error());
      return of_scores(std::move(*scores));
    }
  }
  auto state = std::make_unique<State>();
  state->columns = sink.columns;
  if (!sink.rows.empty()) {
    state->idf = phrase_idf(sink.total_rows, static_cast<std::int64_t>(sink.rows.size()));
    state->avgdl = static_cast<double>(sink.total_tokens) / static_cast<double>(sink.total_rows);
  }
  state->heap.reserve(sink.rows.size());
  for (const RowHits& r : sink.rows)
    state->heap.push_back(
        {r.id, one_phrase_score(state->idf, r.freq, r.shortest, state->avgdl), r.freq, false});
  state->conn = &conn;
  state->expression = std::string(expression);
  state->weights.assign(weights.begin(), weights.end());
  return FtsRanking(std::move(state));
}

std::size_t FtsRanking::left() const {
  return state_->heap.size();
}

void FtsRanking::keep_only(const std::function<bool(std::int64_t)>& keep) {
  std::erase_if(state_->heap, [&](const RankedMatch& m) { return !keep(m.id); });
  state_->heaped = false;
}

Result<void> FtsRanking::next(std::size_t n, std::vector<FtsScore>& out) {
  State& s = *state_;
  std::vector<RankedMatch>& heap = s.heap;
  if (!s.heaped) {
    std::make_heap(heap.begin(), heap.end(), comes_after);
    s.heaped = true;
  }
  // The top is the next best once its score is exact: every other match scores at most its
  // key, and a bound equal to the top's score with a smaller rowid would be on top instead.
  for (std::size_t given = 0; given < n && !heap.empty();) {
    RankedMatch& top = heap.front();
    if (!top.exact) {
      auto length = s.length_of(top.id);
      if (!length) {
        s.sizes.close();
        return fail(length.error());
      }
      top.key = one_phrase_score(s.idf, top.freq, *length, s.avgdl);
      top.exact = true;
      std::pop_heap(heap.begin(), heap.end(), comes_after);
      std::push_heap(heap.begin(), heap.end(), comes_after);
      continue;
    }
    out.push_back({top.id, top.key});
    std::pop_heap(heap.begin(), heap.end(), comes_after);
    heap.pop_back();
    ++given;
  }
  s.sizes.close();
  return {};
}

}  // namespace vellumark
