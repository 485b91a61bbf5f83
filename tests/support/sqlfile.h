// A database file seen through plain SQL, beside the program's own access
// layer: for tests that check what a run left in a spam database, or that
// act as another program on it.
#pragma once

#include <sqlite3.h>

#include <string>

namespace testutil {

// Owns one connection (closed on destruction), read-only unless
// `writable`.  A file that cannot be opened gives a closed object
// (ok() false) whose queries return their `missing` value.
class SqlFile {
 public:
  explicit SqlFile(const std::string& path, bool writable = false) {
    const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
      m_openError = m_db ? sqlite3_errmsg(m_db) : "out of memory";
      sqlite3_close(m_db);
      m_db = nullptr;
    }
  }
  ~SqlFile() {
    if (m_db) sqlite3_close(m_db);
  }
  SqlFile(const SqlFile&) = delete;
  SqlFile& operator=(const SqlFile&) = delete;
  bool ok() const { return m_db != nullptr; }
  // Why the file could not be opened ("" when it was).
  const std::string& OpenError() const { return m_openError; }

  // Runs one or more statements; "" on success, else the library's text.
  std::string Exec(const std::string& sql) {
    if (!m_db) return "not open: " + m_openError;
    char* e = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &e);
    std::string err = rc == SQLITE_OK ? "" : (e ? e : sqlite3_errstr(rc));
    sqlite3_free(e);
    return err;
  }

  // First column of the first row as a number; `missing` when there is no
  // row.
  long long Int(const std::string& sql, long long missing = -1) const {
    long long v = missing;
    sqlite3_stmt* st = nullptr;
    if (m_db && sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }
  // First column of the first row as text: "NULL" for SQL NULL, and
  // "<sql>: <library text>" when the query fails.
  std::string Text(const std::string& sql) const {
    if (!m_db) return "open: " + m_openError;
    sqlite3_stmt* st = nullptr;
    std::string out;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(st, 0);
      out = v ? reinterpret_cast<const char*>(v) : "NULL";
    } else if (rc != SQLITE_DONE) {
      out = sql + ": " + sqlite3_errmsg(m_db);
    }
    sqlite3_finalize(st);
    return out;
  }
  // The stored count of a word in goodwords/badwords, 0 when not stored.
  long long Word(const char* table, const std::string& word) const {
    return Int(std::string("SELECT anzahl FROM ") + table + " WHERE wort = '" + word + "'", 0);
  }
  long long GoodMsgs() const { return Int("SELECT anzahl FROM goodmsgscnt"); }
  long long BadMsgs() const { return Int("SELECT anzahl FROM badmsgscnt"); }
  long long Rows(const char* table) const {
    return Int(std::string("SELECT COUNT(*) FROM ") + table);
  }

 private:
  sqlite3* m_db = nullptr;
  std::string m_openError;
};

}  // namespace testutil
