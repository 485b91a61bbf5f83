#include "spamdb/sqlitedb.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "base/cfile.h"
#include "base/log.h"

namespace {

// How long a run waits before it tries a failed switch of the journal mode
// again.
constexpr int kRetryPauseMs = 20;

// The first bytes of a database file written by SQLite 2.
const char kSQLite2Magic[] = "** This file contains an SQLite 2";

// True when the file exists and starts like an SQLite 2 database.  Reads
// only; a file that cannot be opened is left to the library.
bool IsSQLite2File(const char* fileName) {
  cFile f;
  if (!f.Open(fileName, "rb", true, 0)) return false;
  char head[sizeof kSQLite2Magic - 1];
  size_t got = std::fread(head, 1, sizeof head, f.Stream());
  return got == sizeof head && std::memcmp(head, kSQLite2Magic, sizeof head) == 0;
}

int NotOpen(std::string& err) {
  err = sqlite3_errstr(SQLITE_MISUSE);
  return SQLITE_MISUSE;
}

// Owns a text allocated by sqlite3_mprintf (null when the library ran out
// of memory) and frees it on every way out of the caller.
class cLibText {
 public:
  explicit cLibText(char* text) : m_text(text) {}
  ~cLibText() { sqlite3_free(m_text); }
  cLibText(const cLibText&) = delete;
  cLibText& operator=(const cLibText&) = delete;

  const char* get() const { return m_text; }

 private:
  char* m_text;
};

// Runs the catalogue query `sql` made by sqlite3_mprintf for the caller
// `what`.  A null text is SQLITE_NOMEM; a failing query is written to
// stderr as "<what> failed for <sql>" with the library's text.
int QueryCatalogue(cSQLiteDB& db, const char* what, const cLibText& sql,
                   std::unique_ptr<cSQLiteRS>& rs, std::string& err) {
  if (!sql.get()) {
    err = sqlite3_errstr(SQLITE_NOMEM);
    return SQLITE_NOMEM;
  }
  int rc = db.RSOpen(sql.get(), rs, err);
  if (rc != 0) {
    std::fprintf(stderr, "%s failed for <%s>\n%s\n", what, sql.get(), err.c_str());
    std::fflush(stderr);
  }
  return rc;
}

}  // namespace

std::string TakeLibText(char* text) {
  std::string copy = text ? text : "";
  sqlite3_free(text);
  return copy;
}

int32_t ClampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t SqlToInt(const char* text) {
  if (!text) return 0;
  return ClampToInt32(std::strtoll(text, nullptr, 10));
}

// ---------------------------------------------------------------------------
// cSQLiteDB

cSQLiteDB::cSQLiteDB() : m_startClock(plat::ClockMs()) {}

cSQLiteDB::~cSQLiteDB() { Close(); }

void cSQLiteDB::Close() {
  if (m_db) {
    // close_v2 defers the close until any statement still alive is
    // finalised, so a forgotten statement cannot keep the handle open.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_fileName.clear();
  }
  m_trace = nullptr;
  m_traceCtx = nullptr;
}

void cSQLiteDB::SetTimingContext(void* ctx) { m_timingCtx = ctx; }

const char* cSQLiteDB::FileName() const { return m_fileName.c_str(); }

void cSQLiteDB::TraceSql(const char* sql) {
  if (m_trace) m_trace(m_traceCtx, sql);
}

void cSQLiteDB::StartTiming() {
  if (m_trace) m_startClock = plat::ClockMs();
}

void cSQLiteDB::EndTiming(int count) {
  if (!m_trace) return;
  long hsec = plat::HsecSince(m_startClock);
  char line[64];
  std::snprintf(line, sizeof line, "Time: %.2f, Count: %d", static_cast<double>(hsec) * 0.01, count);
  m_trace(m_timingCtx, line);
}

int cSQLiteDB::Open(const char* fileName, int32_t cacheSize, std::string& err,
                    TraceCallback trace, void* traceCtx) {
  err.clear();
  Close();
  if (!fileName) fileName = "";

  // An old-format file would be taken for "not a database" by the library;
  // say what it is instead, and never let the library near it.
  if (IsSQLite2File(fileName)) {
    LogPrintf(stderr,
              "Die Datenbank <%s> ist im alten SQLite-2-Format und kann nicht verwendet werden\n",
              fileName);
    err = "Datenbank im alten SQLite-2-Format";
    return SQLITE_NOTADB;
  }

  // The library keeps statistics of its memory, behind a lock, unless told
  // before its first use not to; this program never reads them.
  static const bool kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)kNoMemoryStatistics;

  sqlite3* db = nullptr;
  // One thread uses a connection: the library's locking of every call
  // would only cost time.
  int rc = sqlite3_open_v2(fileName, &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::fprintf(stderr, "sqlite_open failed for <%s>\n%s\n", fileName, text);
    std::fflush(stderr);
    err = text;
    sqlite3_close_v2(db);
    return 1;
  }
  m_db = db;
  m_fileName = fileName;
  // In milliseconds for the library; a timeout beyond its int range waits
  // as long as it can.
  const int64_t waitMs = static_cast<int64_t>(m_busyTimeoutSec) * 1000;
  sqlite3_busy_timeout(m_db, static_cast<int>(waitMs > INT_MAX ? INT_MAX : waitMs));
  if (trace) {
    m_trace = trace;
    m_traceCtx = traceCtx;
  }

  std::string e;
  m_emptyResultCallbacks =
      ExecPrintf(e, nullptr, nullptr, "PRAGMA EMPTY_RESULT_CALLBACKS = %s;", "ON") == 0;

  char sql[64];
  std::snprintf(sql, sizeof sql, "PRAGMA cache_size = %d;", static_cast<int>(cacheSize));
  // FULL: a commit is on the disk before it counts as done, so that a
  // power loss cannot take back a buffer that was reported as committed.
  const char* const settings[] = {sql, "PRAGMA synchronous = FULL;"};
  for (const char* setting : settings) {
    rc = Exec(setting, e);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_NOTADB) {
      // Reading the schema failed: the file holds something else.  Refuse
      // it before anything could be written into it.
      std::fprintf(stderr, "sqlite_open failed for <%s>\n%s\n", fileName, e.c_str());
      std::fflush(stderr);
      err = e;
      Close();
      return rc;
    }
    std::fprintf(stderr, "sqlite_exec failed for <%s>\n%s\nIGNORED\n", setting, e.c_str());
    std::fflush(stderr);
  }
  return 0;
}

void cSQLiteDB::SetBusyTimeout(int32_t seconds) { m_busyTimeoutSec = seconds < 0 ? 0 : seconds; }

int cSQLiteDB::ReportLock(int rc) {
  if ((rc & 0xff) == SQLITE_BUSY)
    LogPrintf(stderr,
              "Die Datenbank <%s> ist von einem anderen Programm gesperrt, die Wartezeit von "
              "%ld s ist abgelaufen\n",
              FileName(), static_cast<long>(m_busyTimeoutSec));
  return rc;
}

int cSQLiteDB::UseWal(bool& walOn, std::string& err) {
  walOn = false;
  err.clear();
  // The pragma answers with the journal mode the file has afterwards.
  std::string mode;
  auto takeMode = [](void* ctx, int nCols, char** values, char**) {
    if (nCols > 0 && values[0]) *static_cast<std::string*>(ctx) = values[0];
    return 0;
  };
  if (!m_db) return NotOpen(err);
  // Two runs that switch a new file at the same moment would each wait for
  // the other: the library then fails one of them at once instead of
  // waiting.  That one tries again until the other has switched the file
  // (then there is nothing left to do) or the busy timeout is over.
  const int64_t deadline = plat::ClockMs() + static_cast<int64_t>(m_busyTimeoutSec) * 1000;
  std::string e;
  int rc;
  for (;;) {
    rc = ExecUnreported("PRAGMA journal_mode = WAL;", takeMode, &mode, e);
    if ((rc & 0xff) != SQLITE_BUSY || plat::ClockMs() >= deadline) break;
    sqlite3_sleep(kRetryPauseMs);
  }
  if ((rc & 0xff) == SQLITE_BUSY) {
    err = e;
    return ReportLock(rc);
  }
  if (rc == SQLITE_OK && sqlite3_stricmp(mode.c_str(), "wal") == 0) {
    walOn = true;
    return 0;
  }
  // Without the log the file keeps its rollback journal: runs still wait
  // for each other, only a reader now holds up a writer's commit.
  LogPrintf(nullptr,
            "Die Datenbank <%s> kann nicht mit Write-Ahead-Log arbeiten (%s) und bleibt im "
            "bisherigen Journalmodus\n",
            FileName(), rc == SQLITE_OK ? mode.c_str() : e.c_str());
  return 0;
}

int cSQLiteDB::Exec(const char* sql, std::string& err) {
  err.clear();
  if (!m_db) return NotOpen(err);
  return ReportLock(ExecUnreported(sql, nullptr, nullptr, err));
}

int cSQLiteDB::ExecUnreported(const char* sql, RowCallback cb, void* cbCtx, std::string& err) {
  TraceSql(sql);
  StartTiming();
  char* e = nullptr;
  int rc = sqlite3_exec(m_db, sql, cb, cbCtx, &e);
  err = TakeLibText(e);
  EndTiming(Changes());
  return rc;
}

int cSQLiteDB::ExecPrintf(std::string& err, RowCallback cb, void* cbCtx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = ExecVPrintf(err, cb, cbCtx, fmt, ap);
  va_end(ap);
  return rc;
}

int cSQLiteDB::ExecVPrintf(std::string& err, RowCallback cb, void* cbCtx, const char* fmt,
                           va_list ap) {
  err.clear();
  if (!m_db) return NotOpen(err);
  const cLibText sql(sqlite3_vmprintf(fmt, ap));
  if (!sql.get()) {
    err = sqlite3_errstr(SQLITE_NOMEM);
    return SQLITE_NOMEM;
  }
  return ReportLock(ExecUnreported(sql.get(), cb, cbCtx, err));
}

int cSQLiteDB::RSOpen(const char* sql, std::unique_ptr<cSQLiteRS>& rs, std::string& err) {
  err.clear();
  if (!m_db) return NotOpen(err);
  TraceSql(sql);
  StartTiming();
  char** result = nullptr;
  int rows = 0;
  int cols = 0;
  char* e = nullptr;
  int rc = sqlite3_get_table(m_db, sql, &result, &rows, &cols, &e);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_get_table failed for <%s>\n%s\n", sql, e ? e : "");
    std::fflush(stderr);
    sqlite3_free_table(result);
    err = TakeLibText(e);
    return ReportLock(rc);
  }
  sqlite3_free(e);
  cSQLiteRS* set = new (std::nothrow) cSQLiteRS(result, rows, cols, m_emptyResultCallbacks);
  if (!set) {
    sqlite3_free_table(result);
    err = sqlite3_errstr(SQLITE_NOMEM);
    return SQLITE_NOMEM;
  }
  rs.reset(set);
  EndTiming(rows);
  return 0;
}

int cSQLiteDB::BeginWork(std::string& err, bool forWriting) {
  return Exec(forWriting ? "BEGIN IMMEDIATE;" : "BEGIN;", err);
}
int cSQLiteDB::CommitWork(std::string& err) { return Exec("COMMIT;", err); }
int cSQLiteDB::RollBack(std::string& err) { return Exec("ROLLBACK;", err); }

bool cSQLiteDB::InTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

int32_t cSQLiteDB::Changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

const char* cSQLiteDB::ErrorText() const {
  return m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(SQLITE_MISUSE);
}

int64_t cSQLiteDB::LastInsertRowid() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

int cSQLiteDB::TableExist(const char* table, bool& exists, std::string& err) {
  return lTableExist("sqlite_master", table, exists, err);
}

int cSQLiteDB::TempTableExist(const char* table, bool& exists, std::string& err) {
  return lTableExist("sqlite_temp_master", table, exists, err);
}

int cSQLiteDB::lTableExist(const char* master, const char* table, bool& exists, std::string& err) {
  exists = false;
  const cLibText sql(sqlite3_mprintf(
      "SELECT COUNT(*) FROM %s WHERE type='table' AND   name = '%s';", master, table));
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryCatalogue(*this, "lTableExist", sql, rs, err);
  if (rc != 0) return rc;
  const char* value = nullptr;
  if (!rs->IsEOF() && rs->Field(0, value) == 0 && SqlToInt(value) > 0) exists = true;
  return 0;
}

int cSQLiteDB::GetTabInfos(std::vector<TabInfo>& list, std::string& err) {
  const cLibText sql(
      sqlite3_mprintf("SELECT name, rootpage FROM %s WHERE type='table' ", "sqlite_master"));
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryCatalogue(*this, "cSQLiteDB::GetTabInfos", sql, rs, err);
  if (rc != 0) return rc;
  list.clear();
  while (!rs->IsEOF()) {
    const char* name = nullptr;
    const char* root = nullptr;
    rs->Field(0, name);
    rs->Field(1, root);
    list.push_back(TabInfo{name ? name : "", SqlToInt(root)});
    rs->MoveNext();
  }
  return 0;
}

int cSQLiteDB::DumpTable(const char* table, FILE* out, char sep) {
  const cLibText sql(sqlite3_mprintf("SELECT * FROM %s;", table));
  if (!sql.get()) return SQLITE_NOMEM;
  std::unique_ptr<cSQLiteRS> rs;
  std::string e;
  int rc = RSOpen(sql.get(), rs, e);
  if (rc != 0) {
    std::fprintf(stderr, "Fehler bei <%s>\nrc: %d\n", e.c_str(), rc);
    std::fflush(stderr);
    return rc;
  }
  std::fprintf(out, "--- Dump table %s ----\n", table);
  rc = rs->DumpRS(out, sep);
  std::fprintf(out, "---------------------------------\n");
  return rc;
}

// ---------------------------------------------------------------------------
// cSQLiteRS

cSQLiteRS::cSQLiteRS(char** result, int rows, int columns, bool withColumnNames)
    : m_result(result), m_withColumnNames(withColumnNames) {
  if (!m_result) {
    m_columns = 0;
    m_lastRow = -1;
    m_curRow = 0;
    return;
  }
  // Row 0 of the array holds the column names whenever there is a row (and
  // also for an empty result when empty-result callbacks are on), so the
  // data rows are 1..rows either way.
  m_columns = columns;
  m_lastRow = rows;
  m_curRow = 1;
}

cSQLiteRS::~cSQLiteRS() { FreeResult(); }

void cSQLiteRS::FreeResult() {
  if (m_result) sqlite3_free_table(m_result);
  m_result = nullptr;
}

int32_t cSQLiteRS::Rows() const { return m_lastRow > 0 ? m_lastRow : 0; }

int cSQLiteRS::MoveNext() {
  if (IsEOF()) return RC_SQLITE_NOROW;
  ++m_curRow;
  return 0;
}

int cSQLiteRS::Field(int column, const char*& value) const {
  if (!m_result || IsEOF() || column < 0 || column >= m_columns) return RC_SQLITE_NOROW;
  value = m_result[m_curRow * m_columns + column];
  return 0;
}

int cSQLiteRS::DumpRS(FILE* out, char sep) const {
  if (!m_result) {
    std::fprintf(out, "m_result == NULL\n");
    std::fprintf(out, "---- DumpRS Ende ------- \n");
    return 0;
  }
  if (m_withColumnNames) {
    for (int c = 0; c < m_columns; ++c) {
      const char* name = m_result[c];
      std::fprintf(out, "%s%c", name ? name : "NULL", c + 1 < m_columns ? sep : '\n');
    }
  }
  for (int r = 1; r <= m_lastRow; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      if (c > 0) std::fprintf(out, "%c", sep);
      const char* v = m_result[r * m_columns + c];
      std::fprintf(out, "%s", v ? v : "NULL");
    }
    std::fprintf(out, "\n");
  }
  return 0;
}

// ---------------------------------------------------------------------------
// cSQLiteVM

cSQLiteVM::cSQLiteVM(cSQLiteDB* db) : m_pDB(db) {}

cSQLiteVM::~cSQLiteVM() { Finalize(); }

void cSQLiteVM::ClearRow() { m_nCols = 0; }

bool cSQLiteVM::HasColumn(int column) const {
  return !m_noRow && column >= 0 && column < m_nCols;
}

int cSQLiteVM::Compile(const char* sql, std::string& err, bool traced) {
  err.clear();
  Finalize();
  sqlite3* db = m_pDB ? m_pDB->Handle() : nullptr;
  int rc = SQLITE_MISUSE;
  const char* text = sqlite3_errstr(SQLITE_MISUSE);
  if (db) {
    if (traced) m_pDB->TraceSql(sql);
    rc = m_pDB->ReportLock(sqlite3_prepare_v2(db, sql, -1, &m_vm, nullptr));
    if (rc != SQLITE_OK) {
      text = sqlite3_errmsg(db);
    } else if (!m_vm) {  // the text holds no statement
      rc = SQLITE_MISUSE;
    }
  }
  if (rc != SQLITE_OK) {
    err = text;
    LogPrintf(stderr, "sqlite_compile failed for <%s>\n%s, rc: %d\n", sql, err.c_str(), rc);
    Finalize();
  }
  return rc;
}

int cSQLiteVM::BindParm(int index, const char* text) {
  m_noRow = true;
  ClearRow();
  if (!m_vm) return SQLITE_MISUSE;
  int rc = sqlite3_bind_text(m_vm, index, text, -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) m_noRow = false;
  return rc;
}

int cSQLiteVM::BindParmNoCopy(int index, const char* text) {
  m_noRow = true;
  ClearRow();
  if (!m_vm) return SQLITE_MISUSE;
  int rc = sqlite3_bind_text(m_vm, index, text, -1, SQLITE_STATIC);
  if (rc == SQLITE_OK) m_noRow = false;
  return rc;
}

void cSQLiteVM::Ready() {
  ClearRow();
  m_noRow = m_vm == nullptr;
}

int cSQLiteVM::NextRec() {
  if (m_noRow || !m_vm) return SQLITE_DONE;
  ++m_steps;
  int rc = sqlite3_step(m_vm);
  if (rc != SQLITE_ROW) {
    ClearRow();
    m_noRow = true;
    return m_pDB ? m_pDB->ReportLock(rc) : rc;
  }
  // The values are read from the statement when asked for; they stay
  // valid until the next step, reset or finalise.
  m_nCols = sqlite3_column_count(m_vm);
  m_noRow = false;
  return rc;
}

const char* cSQLiteVM::Field(int column) const {
  if (!HasColumn(column)) return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(m_vm, column));
}

bool cSQLiteVM::FieldInteger(int column, int64_t& value) const {
  if (!HasColumn(column) || sqlite3_column_type(m_vm, column) != SQLITE_INTEGER) return false;
  value = sqlite3_column_int64(m_vm, column);
  return true;
}

const char* cSQLiteVM::ColumnName(int column) const {
  if (!HasColumn(column)) return nullptr;
  return sqlite3_column_name(m_vm, column);
}

int cSQLiteVM::Reset(std::string& err) {
  err.clear();
  m_noRow = true;
  ClearRow();
  if (!m_vm) return NotOpen(err);
  int rc = sqlite3_reset(m_vm);
  if (rc != SQLITE_OK) err = sqlite3_errmsg(sqlite3_db_handle(m_vm));
  return rc;
}

void cSQLiteVM::Finalize() {
  m_noRow = true;
  ClearRow();
  if (!m_vm) return;
  int rc = sqlite3_finalize(m_vm);
  m_vm = nullptr;
  if (rc != SQLITE_OK) {
    // finalize reports the error of the statement's last run.  Once the
    // connection is closed only the code's text is still safe to read.
    sqlite3* db = m_pDB ? m_pDB->Handle() : nullptr;
    std::fprintf(stderr, "sqlite_finalize\n%s, rc: %d\n", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    std::fflush(stderr);
  }
}
