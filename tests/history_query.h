// Reading and changing a directory's ZELHIST.DB with SQLite, as the tests
// of the history do.
#ifndef ZELSTAT_TESTS_HISTORY_QUERY_H_
#define ZELSTAT_TESTS_HISTORY_QUERY_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "scratch_dir.h"
#include "server_fixture.h"

namespace zelstat_test {

// The rows of `sql` over the directory's history: fields joined by "|",
// rows by LF; "(no history)" or "(the error)" when it cannot be read.
inline std::string HistoryRows(const ScratchDir& dir, const std::string& sql) {
  sqlite3* db = nullptr;
  const std::string path = (dir.run() / "ZELHIST.DB").string();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "(no history)";
  }
  std::string rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    rows = std::string("(") + sqlite3_errmsg(db) + ")";
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        rows += (i == 0 ? "" : "|") + std::string(text != nullptr ? text : "NULL");
      }
      rows += "\n";
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Runs SQL that changes the history, as a hand (or a crash) would.
inline void ChangeHistory(const ScratchDir& dir, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.run() / "ZELHIST.DB").string().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The test server with its log and the history on.
inline void PutHistoryServer(const ScratchDir& dir, const std::string& log) {
  PutServer(dir, log);
  dir.Put("ZELCONF.DAT", "history=on\r\n");
}

// The log of the test games `from` to `to` (server_fixture.h's Game).
inline std::string Games(int from, int to) {
  std::string log;
  for (int i = from; i < to; ++i) log += Game(i);
  return log;
}

inline void Append(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  dir.Put(name, dir.Get(name).value_or("") + bytes);
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_HISTORY_QUERY_H_
