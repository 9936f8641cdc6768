// A prepared SQLite statement of the game history, one for the history's
// own rows (stats/history.cc), its ratings (stats/history_rating.cc) and
// the reading of its pages (stats/history_pages.cc):
// each failed call raises what `fail` makes of it (the caller's refusal,
// from the connection's message and the call's code).
#ifndef ZELSTAT_STATS_HISTORY_STATEMENT_H_
#define ZELSTAT_STATS_HISTORY_STATEMENT_H_

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zelstat {

// Raises the refusal of a failed call on `db` (the history named `shown`).
using HistoryFailure = void (*)(sqlite3* db, const std::string& shown, int code);

class HistoryStatement {
 public:
  // `shown` must outlive the statement.
  HistoryStatement(sqlite3* db, const std::string& shown, HistoryFailure fail, const char* sql)
      : db_(db), shown_(shown), fail_(fail) {
    const int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    if (code != SQLITE_OK) Fail(code);
  }
  ~HistoryStatement() { sqlite3_finalize(statement_); }
  HistoryStatement(const HistoryStatement&) = delete;
  HistoryStatement& operator=(const HistoryStatement&) = delete;

  HistoryStatement& Bind(int i, std::int64_t value) {
    Check(sqlite3_bind_int64(statement_, i, value));
    return *this;
  }
  HistoryStatement& Bind(int i, double value) {
    Check(sqlite3_bind_double(statement_, i, value));
    return *this;
  }
  HistoryStatement& Bind(int i, std::string_view text) {
    Check(sqlite3_bind_text(statement_, i, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // A text that outlives the statement's use of it.
  HistoryStatement& BindStatic(int i, const char* text) {
    Check(sqlite3_bind_text(statement_, i, text, -1, SQLITE_STATIC));
    return *this;
  }
  HistoryStatement& BindBlob(int i, std::string_view bytes) {
    Check(sqlite3_bind_blob(statement_, i, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  HistoryStatement& BindNull(int i) {
    Check(sqlite3_bind_null(statement_, i));
    return *this;
  }
  HistoryStatement& BindOptional(int i, const std::optional<long>& value) {
    return value ? Bind(i, static_cast<std::int64_t>(*value)) : BindNull(i);
  }
  HistoryStatement& BindText(int i, const std::string& text) {
    return text.empty() ? BindNull(i) : Bind(i, std::string_view(text));
  }

  // Steps once: true with a row, false when done (and reset for the next use).
  bool Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    sqlite3_reset(statement_);
    if (code != SQLITE_DONE) Fail(code);
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  // Ends a query before its last row.
  void Reset() { sqlite3_reset(statement_); }

  bool Null(int i) const { return sqlite3_column_type(statement_, i) == SQLITE_NULL; }
  std::int64_t Int(int i) const { return sqlite3_column_int64(statement_, i); }
  double Real(int i) const { return sqlite3_column_double(statement_, i); }
  // Whether column i holds the text `text`, without a copy of it.
  bool Is(int i, std::string_view text) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, i));
    return bytes != nullptr &&
           std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, i))) ==
               text;
  }
  std::string Text(int i) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, i));
    return bytes == nullptr
               ? std::string()
               : std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, i)));
  }
  int Columns() const { return sqlite3_column_count(statement_); }
  std::string ColumnName(int i) const { return sqlite3_column_name(statement_, i); }

 private:
  [[noreturn]] void Fail(int code) const {
    fail_(db_, shown_, code);
    std::abort();  // (fail_ raises)
  }
  void Check(int code) const {
    if (code != SQLITE_OK) Fail(code);
  }
  sqlite3* db_;
  const std::string& shown_;
  HistoryFailure fail_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_HISTORY_STATEMENT_H_
