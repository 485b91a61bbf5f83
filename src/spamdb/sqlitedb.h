// The database access layer, internal to the store (src/spamdb): one
// connection (cSQLiteDB), a result set read completely into memory
// (cSQLiteRS) and a prepared statement with text parameters (cSQLiteVM),
// over the SQLite 3 C interface.  Nothing outside this folder includes it;
// the rest of the program reaches the database through spamdb/spamdb.h.
//
// Results are the library's integer codes (0 ok, 100 row, 101 done) plus the
// layer's own RC_SQLITE_NOROW (102) for "no current row / no such column"
// in a result set.  Operations that can fail fill a `std::string& err`
// owned by the caller with the library's error text (emptied on success).
// The layer writes its own messages to stderr only, except the compile
// failure, the refusal of an old-format file and a lock that outlasted the
// wait, which also go to the log, and the note that a file keeps its
// journal mode, which goes to the log only.
//
// With a trace callback set, every statement the layer sends is traced once
// with its SQL text (with the context given at open), and the timed
// operations add a line "Time: %.2f, Count: %d" afterwards (with the timing
// context, null unless SetTimingContext gave one).
//
// Several runs may use one database file at a time.  A connection waits
// for a lock held by another program up to its busy timeout; when the
// database is still locked after that, the statement fails with
// SQLITE_BUSY and the layer says so in German on stderr and in the log
// (once per failed call), besides the library's "database is locked".
#pragma once

#include <sqlite3.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Receives trace texts: the SQL text of each statement and the layer's
// timing lines.
typedef void (*TraceCallback)(void* ctx, const char* text);

// Row callback handed unchanged to sqlite3_exec by ExecPrintf.
typedef int (*RowCallback)(void* ctx, int nCols, char** values, char** names);

// The layer's own code: no current row, or column out of range.
constexpr int RC_SQLITE_NOROW = 102;

// Copies an error text allocated by the library into a std::string (empty
// for null) and releases it.
std::string TakeLibText(char* text);

// `v` cut to the 32-bit range.
int32_t ClampToInt32(int64_t v);

// The leading decimal number of a value text (sign allowed); 0 for null or
// no digits, clamped to the 32-bit range.
int32_t SqlToInt(const char* text);

// One table of the main database as the catalogue lists it.
struct TabInfo {
  std::string name;
  int32_t rootpage = 0;
};

class cSQLiteRS;

// One connection to one database file.  Owns the connection handle and the
// file name; closes the connection on destruction.  Result sets and
// prepared statements made through it must be gone before it is closed.
class cSQLiteDB {
 public:
  cSQLiteDB();
  ~cSQLiteDB();
  cSQLiteDB(const cSQLiteDB&) = delete;
  cSQLiteDB& operator=(const cSQLiteDB&) = delete;

  // How long a connection waits for another program's lock by default.
  static constexpr int32_t kDefaultBusyTimeoutSec = 300;

  // Opens (or creates) the database file, closing any open connection
  // first, sets the busy timeout and makes the three settings (empty-result
  // callbacks, page cache, synchronous writing FULL: every commit reaches
  // the disk before it counts as done).  The journal mode is left as the
  // file has it; see UseWal.  A file in the old SQLite 2 format is refused
  // unread by the library (SQLITE_NOTADB, message to stderr and the log);
  // any other file that is not a database fails with the library's
  // SQLITE_NOTADB when the settings read its schema.  Either way nothing is
  // written and the object stays closed.  Returns 0 or the failure code; 1
  // when the library could not open the file.
  int Open(const char* fileName, int32_t cacheSize, std::string& err, TraceCallback trace,
           void* traceCtx);
  // Closes the connection when open; always switches tracing off.
  void Close();
  // The context timing lines are traced with (null by default); kept
  // across Open and Close.
  void SetTimingContext(void* ctx);
  // The busy timeout in seconds for the next Open (default
  // kDefaultBusyTimeoutSec); 0 gives up at once when the file is locked.
  void SetBusyTimeout(int32_t seconds);
  // Switches the file to write-ahead logging, in which readers and the one
  // writer do not block each other and a crash cannot damage the file.
  // This writes the file header, so it is done only for a file that was
  // accepted.  When another run holds the file, the switch is tried again
  // up to the busy timeout.  When the file cannot use the log (its
  // directory is not writable, say), a line goes to the log and the file
  // keeps its journal mode; `walOn` tells which.  0 in both cases; the
  // library's code when the file stayed locked or the connection is closed.
  int UseWal(bool& walOn, std::string& err);
  bool IsOpen() const { return m_db != nullptr; }
  // The file name given to Open, or "" when closed.
  const char* FileName() const;

  // Runs one or more SQL statements without a row callback.  Timed.
  int Exec(const char* sql, std::string& err);
  // Formats with sqlite3_vmprintf (so %q, %Q and %w work) and executes the
  // result.  Timed.
  int ExecPrintf(std::string& err, RowCallback cb, void* cbCtx, const char* fmt, ...);
  int ExecVPrintf(std::string& err, RowCallback cb, void* cbCtx, const char* fmt, va_list ap);
  // Runs a query and hands out its whole result (owned by the caller).
  // On failure `rs` is not touched.  Timed (count = rows).
  int RSOpen(const char* sql, std::unique_ptr<cSQLiteRS>& rs, std::string& err);

  // Begins a transaction.  A transaction that will write takes the write
  // lock at once ("BEGIN IMMEDIATE;"), waiting up to the busy timeout: a
  // transaction that has read and only then wants to write would fail at
  // once, without waiting, when another writer holds the lock.  A reading
  // transaction ("BEGIN;") neither waits for nor blocks a writer.
  int BeginWork(std::string& err, bool forWriting = false);
  int CommitWork(std::string& err);
  int RollBack(std::string& err);
  // True while a transaction is open (a failed COMMIT may leave it open).
  bool InTransaction() const;

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int32_t Changes() const;
  // The row id of the last row inserted on this connection.
  int64_t LastInsertRowid() const;

  // Looks a table up in sqlite_master / sqlite_temp_master.  The name is
  // inserted into the SQL unquoted.
  int TableExist(const char* table, bool& exists, std::string& err);
  int TempTableExist(const char* table, bool& exists, std::string& err);
  int lTableExist(const char* master, const char* table, bool& exists, std::string& err);

  // Replaces `list` by the tables of the main database.
  int GetTabInfos(std::vector<TabInfo>& list, std::string& err);

  // Writes "SELECT * FROM <table>;" framed by a header and a closing line.
  int DumpTable(const char* table, FILE* out, char sep);

  // The raw connection handle (null while closed), for cSQLiteVM.
  sqlite3* Handle() { return m_db; }
  // Sends one SQL text to the trace callback when tracing is on.
  void TraceSql(const char* sql);
  // True when a trace callback is set.
  bool Tracing() const { return m_trace != nullptr; }
  // The timing of a statement the caller runs itself: StartTiming before,
  // EndTiming after, which traces "Time: %.2f, Count: %d" with `count`.
  // Both do nothing without tracing.
  void StartTiming();
  void EndTiming(int count);
  // The library's text for the last failure on this connection.
  const char* ErrorText() const;
  // Writes the German message that another program keeps the database
  // locked when `rc` says so; hands `rc` back.
  int ReportLock(int rc);

 private:
  // Exec, traced and timed, but without the message about a lock; the
  // connection must be open.
  int ExecUnreported(const char* sql, RowCallback cb, void* cbCtx, std::string& err);

  sqlite3* m_db = nullptr;
  bool m_emptyResultCallbacks = false;
  std::string m_fileName;
  TraceCallback m_trace = nullptr;
  void* m_traceCtx = nullptr;
  void* m_timingCtx = nullptr;
  int64_t m_startClock = 0;
  int32_t m_busyTimeoutSec = kDefaultBusyTimeoutSec;
};

// The complete result of one query.  Owns its result array (released by
// FreeResult or destruction).  Row 0 of the array is the column-name row,
// data rows are 1..m_lastRow.  Texts handed out by Field stay valid until
// FreeResult or destruction.
class cSQLiteRS {
 public:
  // Takes over `result` from sqlite3_get_table with its row and column
  // counts.  With `withColumnNames` an empty result still carries its
  // column-name row.
  cSQLiteRS(char** result, int rows, int columns, bool withColumnNames);
  ~cSQLiteRS();
  cSQLiteRS(const cSQLiteRS&) = delete;
  cSQLiteRS& operator=(const cSQLiteRS&) = delete;

  bool IsEOF() const { return m_curRow > m_lastRow; }
  // 0, or RC_SQLITE_NOROW when already at the end (row unchanged).
  int MoveNext();
  // 0 with `value` set (null for SQL NULL), or RC_SQLITE_NOROW when at the
  // end or `column` is out of range (`value` untouched).
  int Field(int column, const char*& value) const;
  // Writes the column names (when present) and every data row, values
  // separated by `sep`, NULL for SQL NULL.  Leaves the current row alone.
  int DumpRS(FILE* out, char sep) const;
  void FreeResult();

  int32_t Columns() const { return m_columns; }
  // Number of data rows.
  int32_t Rows() const;

 private:
  char** m_result = nullptr;
  bool m_withColumnNames = false;
  int32_t m_lastRow = -1;
  int32_t m_columns = 0;
  int32_t m_curRow = 0;
};

// One prepared statement, reused through bind -> step(s) -> reset cycles.
// Owns the statement handle (finalised by Finalize or destruction); the
// connection must outlive it.  Texts handed out by Field stay valid until
// the next NextRec, Reset, BindParm or Finalize.
class cSQLiteVM {
 public:
  explicit cSQLiteVM(cSQLiteDB* db);
  ~cSQLiteVM();
  cSQLiteVM(const cSQLiteVM&) = delete;
  cSQLiteVM& operator=(const cSQLiteVM&) = delete;

  // Prepares exactly one statement, tracing its text unless `traced` is
  // false (for a caller that traces what it runs itself).  A failure is
  // written to stderr and the log.
  int Compile(const char* sql, std::string& err, bool traced = true);
  // Binds a copy of `text` (null: SQL NULL) to the 1-based parameter
  // `index`.  Only a successful bind makes the statement steppable.
  int BindParm(int index, const char* text);
  // Binds `text` itself, without a copy: it must stay unchanged until the
  // statement has been stepped and reset.  For a caller that binds, steps
  // and resets in one go (StepOnce), which spares the copy of every word.
  int BindParmNoCopy(int index, const char* text);
  // Makes a statement without parameters steppable, from its first row.
  void Ready();
  // 100 with a row, 101 at the end (also at once when not steppable), or
  // an error code.
  int NextRec();
  // The current row's value of `column` (null for SQL NULL or no row).
  const char* Field(int column) const;
  // The current row's value of `column` as a number, when the row holds an
  // integer there (no text is made of it); false otherwise, and then Field
  // gives the value.
  bool FieldInteger(int column, int64_t& value) const;
  int Reset(std::string& err);
  void Finalize();

  int Columns() const { return m_nCols; }
  const char* ColumnName(int column) const;

 private:
  // Forgets the current row.
  void ClearRow();
  // True when `column` is a column of the current row.
  bool HasColumn(int column) const;

  cSQLiteDB* m_pDB;
  sqlite3_stmt* m_vm = nullptr;
  int m_nCols = 0;  // columns of the current row; 0 without one
  int64_t m_steps = 0;
  bool m_noRow = true;
};
