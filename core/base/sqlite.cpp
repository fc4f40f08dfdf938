/*
 * Wraps raw SQLite handles in owning objects and turns result codes into Error values that carry
 * the message and the numeric code. A Connection compiles SQL into a Statement, whose values are
 * bound and which is then stepped to its end. Statements that run often go through a small cache
 * inside the Connection and are reset when their handle ends. Transaction and Savepoint hold a
 * plain pointer to the Connection, so it must outlive them and stay where it is. In each of them a
 * non-null pointer means that work is still open and the destructor must roll it back.
 */
#include "core/base/sqlite.h"

#include <type_traits>

namespace vellumark {

// Only the low byte, the primary code, is compared, because either side may be an extended code.
// For example, an extended 517 matches an `rc` of 5, since 517 & 0xFF is 5.
Error sqlite_error(sqlite3* db, int rc) {
  // The connection's message is more specific, but only while it still describes `rc`.
  const char* msg = (db != nullptr && (sqlite3_extended_errcode(db) & 0xFF) == (rc & 0xFF))
                        ? sqlite3_errmsg(db)
                        : sqlite3_errstr(rc);
  return Error(std::string(msg != nullptr ? msg : "unknown SQLite failure") + " (code " +
               std::to_string(rc) + ")");
}

// Failures made by Connection::exec end the same way, so they match too. The suffix includes
// "(code ", so a longer number ending in the same digits does not match.
bool is_disk_full(const Error& error) {
  // The code ends the message of every failure sqlite_error makes.
  const std::string full = " (code " + std::to_string(SQLITE_FULL) + ")";
  for (const Error* e = &error; e != nullptr; e = e->cause.get())
    if (e->message.ends_with(full)) return true;
  return false;
}

namespace {
constexpr std::string_view kNoRows = "query returned no rows";
}  // namespace

// The message text is the identity that is_no_rows tests, so both must use the same constant.
Error no_rows_error() {
  return Error(std::string(kNoRows));
}

// An error that wraps this one does not count: the message must match exactly and there must be no
// cause.
bool is_no_rows(const Error& error) {
  return error.message == kNoRows && !error.cause;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test, a self-move would finalize the statement and then keep the dangling handle.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  // Finalizing null does nothing, so moved-from and default-constructed statements need no test
  // here.
  sqlite3_finalize(stmt_);
}

static Result<void> check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return fail(sqlite_error(db, rc));
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
}
Result<void> Statement::bind(int index, double value) {
  return check_bind(db_, sqlite3_bind_double(stmt_, index, value));
}
Result<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
  // before the statement is stepped.
  return check_bind(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8));
}
Result<void> Statement::bind(int index, Blob value) {
  return check_bind(db_, sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(),
                                             SQLITE_TRANSIENT));
}
Result<void> Statement::bind(int index, std::nullopt_t) {
  return check_bind(db_, sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind(int index, const SqlValue& value) {
  return std::visit(
      [&](const auto& v) -> Result<void> {
        // A null alternative is turned into nullopt because a nullptr would pick the `const char*`
        // overload, which builds a string_view from it.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::nullptr_t>)
          return bind(index, std::nullopt);
        else
          return bind(index, v);
      },
      value);
}

// Stops at the first failure and leaves the earlier parameters bound. With `first` = 3, two values
// go to parameters 3 and 4.
Result<void> Statement::bind_values(std::span<const SqlValue> values, int first) {
  for (const SqlValue& value : values) {
    if (auto r = bind(first++, value); !r) return r;
  }
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(db_, rc));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

// sqlite3_reset keeps the bound values, so they are cleared separately; otherwise the next user of
// a cached statement would inherit them. The result of sqlite3_reset only repeats a failure that
// step has already reported.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int i) const {
  // The text is fetched before its length, since this call may convert the column and the byte
  // count must describe the converted form. SQL NULL reads as an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (p == nullptr) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::optional<std::string> Statement::optional_text(int i) const {
  // The null test comes first because text() cannot tell NULL from an empty string.
  if (is_null(i)) return std::nullopt;
  return text(i);
}

std::vector<std::uint8_t> Statement::blob(int i) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  // SQLite returns a null pointer for a zero-length blob as well, so NULL and an empty blob both
  // give an empty vector.
  if (p == nullptr || n <= 0) return {};
  return std::vector<std::uint8_t>(p, p + n);
}

static Error wrong_type(sqlite3_stmt* stmt, int i, const char* wanted) {
  const char* name = sqlite3_column_name(stmt, i);
  return Error("column " + std::string(name ? name : std::to_string(i)) + ": expected " + wanted);
}

Result<std::int64_t> Statement::checked_int64(int i) const {
  // The class is tested before the value is read: the text "12" fails here, whereas int64 would
  // turn it into 12.
  if (column_type(i) != SQLITE_INTEGER) return fail(wrong_type(stmt_, i, "an integer"));
  return int64(i);
}

Result<std::optional<std::int64_t>> Statement::checked_optional_int64(int i) const {
  if (is_null(i)) return std::optional<std::int64_t>{};
  if (column_type(i) != SQLITE_INTEGER) return fail(wrong_type(stmt_, i, "an integer or null"));
  return std::optional<std::int64_t>(int64(i));
}

Result<std::optional<std::string>> Statement::checked_optional_text(int i) const {
  if (is_null(i)) return std::optional<std::string>{};
  if (column_type(i) != SQLITE_TEXT) return fail(wrong_type(stmt_, i, "text or null"));
  return std::optional<std::string>(text(i));
}

Result<std::optional<std::string_view>> Statement::checked_optional_text_view(int i) const {
  if (is_null(i)) return std::optional<std::string_view>{};
  if (column_type(i) != SQLITE_TEXT) return fail(wrong_type(stmt_, i, "text or null"));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return std::optional<std::string_view>(
      std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Cached statements belong to the old connection, so they are finalized before it is closed.
    cache_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  cache_.clear();  // statements first: the connection closes only when none is left
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err != nullptr ? err : sqlite3_errstr(rc);
    // The message is copied above because SQLite allocated the buffer and it must be released
    // here.
    sqlite3_free(err);
    return fail(msg + " (code " + std::to_string(rc) + ")");
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so `sql` need not be terminated. Only the first statement in the text is
  // compiled.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(sqlite_error(db_, rc));
  }
  return Statement(db_, stmt);
}

Connection::Cached::~Cached() {
  // Resetting also ends a query that was not read to its end, which would otherwise keep its read
  // transaction open.
  if (stmt_ != nullptr) stmt_->reset();
}

Result<Connection::Cached> Connection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      // Splicing relinks the node without moving the Statement, so its address stays the same.
      cache_.splice(cache_.begin(), cache_, it);
      return Cached(&cache_.front().second);
    }
  }
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  cache_.emplace_front(std::string(sql), std::move(*stmt));
  // The seventeenth distinct text finalizes the least recently used statement; the new one is at
  // the front and stays.
  if (cache_.size() > 16) cache_.pop_back();
  return Cached(&cache_.front().second);
}

Result<Transaction> Transaction::begin(Connection& conn) {
  if (auto r = conn.exec("BEGIN DEFERRED"); !r) return fail(r.error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ != nullptr) (void)conn_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  // The pointer is cleared first so that the destructor does not roll back a second time. This
  // also means that commit may be called only once.
  Connection* conn = std::exchange(conn_, nullptr);
  // A COMMIT can fail and leave the transaction open, for instance when the database is busy, so
  // it is rolled back before the failure is returned.
  if (auto r = conn->exec("COMMIT"); !r) {
    (void)conn->exec("ROLLBACK");
    return fail(r.error());
  }
  return {};
}

Result<Savepoint> Savepoint::begin(Connection& conn) {
  // Nested savepoints may share this name: SQLite applies RELEASE and ROLLBACK TO to the most
  // recent one that matches.
  if (auto r = conn.exec("SAVEPOINT vm_savepoint"); !r) return fail(r.error());
  return Savepoint(&conn);
}

Savepoint::~Savepoint() {
  // ROLLBACK TO undoes the changes but keeps the savepoint on the stack, so RELEASE must follow to
  // remove it.
  if (conn_ != nullptr) (void)conn_->exec("ROLLBACK TO vm_savepoint; RELEASE vm_savepoint");
}

Result<void> Savepoint::release() {
  Connection* conn = std::exchange(conn_, nullptr);
  // Releasing an outermost savepoint commits, so it can fail as COMMIT can.
  if (auto r = conn->exec("RELEASE vm_savepoint"); !r) {
    (void)conn->exec("ROLLBACK TO vm_savepoint; RELEASE vm_savepoint");
    return fail(r.error());
  }
  return {};
}

// Zero gives an empty string, and one gives "?" without a comma.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace vellumark
