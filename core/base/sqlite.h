#pragma once
// A thin RAII layer over the SQLCipher connection.
//
// Every value reaches SQL as a bound parameter. Statements, connections and transactions
// each have one owner; a Transaction rolls back unless committed. A Connection is used by
// one thread at a time (it is opened without SQLite's own mutex).

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

// A failure carrying SQLite's message for `rc` on `db` (db may be null).
Error sqlite_error(sqlite3* db, int rc);

// Whether `error`, or a cause of it, is SQLite's failure for a full disk (SQLITE_FULL).
bool is_disk_full(const Error& error);

// The failure of a query that must give a row and gave none ("query returned no rows"),
// for callers that treat an empty answer as "nothing" rather than as an error.
Error no_rows_error();
bool is_no_rows(const Error& error);

struct Blob {
  std::span<const std::uint8_t> bytes;
};

// One parameter of a list built at run time, such as the parameters of a filter's condition.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// A prepared statement. Moving transfers ownership.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept { *this = std::move(other); }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based.
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, unsigned value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, Blob value);
  Result<void> bind(int index, std::nullopt_t);
  Result<void> bind(int index, const SqlValue& value);
  template <typename T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }

  // Binds the arguments to parameters 1, 2, ... in order.
  template <typename... Args>
  Result<void> bind_all(const Args&... args) {
    int index = 0;
    Result<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // Binds `values` to parameters first, first + 1, ... in order.
  Result<void> bind_values(std::span<const SqlValue> values, int first = 1);

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Result<void> run();
  void reset();

  int column_count() const { return sqlite3_column_count(stmt_); }
  int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
  bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }
  // Reads that coerce like SQLite does.
  std::int64_t int64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string text(int i) const;
  std::optional<std::string> optional_text(int i) const;
  std::vector<std::uint8_t> blob(int i) const;
  // Reads that insist on the storage class: a column of another class is a failure.
  Result<std::int64_t> checked_int64(int i) const;
  Result<std::optional<std::int64_t>> checked_optional_int64(int i) const;
  Result<std::optional<std::string>> checked_optional_text(int i) const;
  // The same without a copy: the view holds until the statement steps or resets.
  Result<std::optional<std::string_view>> checked_optional_text_view(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The one connection to a database file.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept { *this = std::move(other); }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements without parameters.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // A statement from the connection's cache of up to 16, reset and unbound when the
  // returned handle ends. The cache is for statements run often with fixed text.
  class Cached {
   public:
    explicit Cached(Statement* s) : stmt_(s) {}
    Cached(Cached&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Cached(const Cached&) = delete;
    ~Cached();
    Statement* operator->() const { return stmt_; }
    Statement& operator*() const { return *stmt_; }

   private:
    Statement* stmt_;
  };
  Result<Cached> prepare_cached(std::string_view sql);

  // Prepares, binds and runs a statement to its end; returns the number of rows changed.
  template <typename... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(args...); !b) return fail(b.error());
    if (auto r = stmt->run(); !r) return fail(r.error());
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
  }

  // The first column of the first row as an integer; none when there is no row.
  template <typename... Args>
  Result<std::optional<std::int64_t>> query_int(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(args...); !b) return fail(b.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(stmt->int64(0));
  }

  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
  // Most recently used first.
  std::list<std::pair<std::string, Statement>> cache_;
};

// BEGIN DEFERRED ... COMMIT; rolled back when it ends uncommitted.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// A savepoint: a transaction of its own when none is open, nested inside the caller's when
// one is, so that an operation is all-or-nothing whether or not its caller groups it with
// others. Rolled back (to its start) when it ends unreleased.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& conn);
  Savepoint(Savepoint&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();
  Result<void> release();

 private:
  explicit Savepoint(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// "?, ?, ?" with n placeholders, for lists bound one value per item.
std::string placeholders(size_t n);

}  // namespace vellumark
