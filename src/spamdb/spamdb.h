// The store: the spam database in one SQLite 3 file.  This header is the
// one way the rest of the program reaches the database; the access layer
// over the SQL library (sqlitedb.h) and every SQL text stay inside this
// folder.
//
// What is here:
//   cSpamDB       the database: schema, word store, registration, duplicate
//                 table, word reorganisation and dump, word-count cache
//   cTransaction  one transaction, rolled back unless committed
//   cSortTable    the temporary table behind the sorted result buffer
//   free functions for the run: duplicate test and fingerprints, the
//                 maintenance steps and their settings
//
// Errors: database operations return the library's integer code (0 ok) and
// fill a `std::string& err` owned by the caller with the library's text,
// or with a German prefix and the library's text for the code.  Where a
// function also writes a message, its comment says so.  Nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class cSQLiteDB;
class cSQLiteRS;
class cSQLiteVM;
class cWordCounts;
class cWordList;
class cXPMsg;
struct HeaderSnapshot;
struct Parms;

// Receives trace texts: the SQL text of every statement the store sends
// and a timing line "Time: %.2f, Count: %d" after each timed one, all with
// the context given at Open.
typedef void (*TraceCallback)(void* ctx, const char* text);

// The four kinds of change InsertMsg makes.
enum RegMode {
  REG_GOOD = 0,
  REG_BAD = 1,
  DEREG_GOOD = 2,
  DEREG_BAD = 3,
};

// Database status counts, filled by DbStatus in test and autolearn mode.
struct DbCounts {
  int32_t GoodWords = 0;
  int32_t BadWords = 0;
  int32_t GoodMsgs = 0;
  int32_t BadMsgs = 0;
  int32_t WordsNot = 0;
  int32_t WordsNotHeader = 0;
};

// What one InsertMsg is to do with a message's words.
struct RegRequest {
  RegMode mode = REG_GOOD;
  // Day stamp stored with every changed word row and with the checksum.
  const char* date = "";
  // With the check, `crc32` (the message's consistency checksum) makes the
  // change idempotent: a known message is not registered again, an unknown
  // one is not deregistered.
  bool checkCrc = false;
  uint32_t crc32 = 0;
};

// What one InsertMsg did.
struct RegOutcome {
  // The check found nothing to do; nothing was changed.
  bool skipped = false;
  uint32_t updatedWords = 0;
  // Word rows inserted or deleted.
  uint32_t newWords = 0;
  // Each word's stored count before the change, in the list's walk order;
  // as many entries as the list has words (zeroes when skipped).
  std::vector<int32_t> oldCounts;
};

// The spam database.  Owns its connection (opened by Open, closed by Close
// or destruction), the twelve prepared statements of a buffer (from OpenVMs
// to CloseVMs) and the word counts of the current transaction.  Texts
// handed out (FileName) stay valid until the next Open or Close.
//
// The word counts: every word the store reads or changes gets an entry
// with its two rows as the transaction sees them.  A word is read from the
// database the first time the transaction meets it; registrations change
// the entries only, and the changes are written when the transaction
// commits (inside it, before COMMIT), or, outside a transaction, at the end
// of each InsertMsg.  A rollback forgets them.  Lookups and registrations
// see the same entries, so a spamicity test after a registration in the
// same buffer sees its counts, and what InsertMsg reports (old counts, new
// and updated rows) is what the rows said at that moment.  The number of
// entries is bounded: past the limit the changes are written (still inside
// the transaction) and the entries start over.  A failed write is written
// to stderr and the log as "ActionQuery failed:..." and handed back by the
// call that wrote: InsertMsg, a lookup, or the commit.
class cSpamDB {
 public:
  // One table of the schema with the statement that creates it and its
  // column names in order, separated by commas.
  struct TableDef {
    const char* name;
    const char* create;
    const char* columns;
  };
  static constexpr int kTableCount = 10;
  // The schema in the order Open checks it and the dump writes it.
  static const TableDef kTables[kTableCount];

  // How long a connection waits for another program's lock by default
  // (the access layer's default).
  static const int32_t kDefaultBusyTimeoutSec;
  // How many words the word counts remember before they are written and
  // start over: several times the words of a large buffer of real mail,
  // while memory stays around ten megabytes.
  static constexpr size_t kDefaultCachedWords = 1u << 17;

  cSpamDB();
  ~cSpamDB();
  cSpamDB(const cSpamDB&) = delete;
  cSpamDB& operator=(const cSpamDB&) = delete;

  // The SQL library's version text (a static string).
  static const char* LibraryVersion();

  // ---- Connection (spamdb.cpp) ----

  // Opens the file and creates what is missing of the schema ("Table %s
  // created"), filling the counter and version rows ("Table %s filled").
  // What is missing is added in one transaction, so a failure leaves
  // nothing of it behind.  A file that belongs to another application — it
  // holds tables and none of ours, or one of our table names stands for
  // something else — is refused before anything is written to it
  // (SQLITE_NOTADB).  An accepted file is switched to write-ahead logging.
  // `cacheSize` is the page cache; `trace` (may be null) receives every
  // text with `traceCtx`.  On failure the messages are written, `err`
  // holds the library's text and the store is closed again.
  int Open(const char* fileName, int32_t cacheSize, std::string& err, TraceCallback trace,
           void* traceCtx);
  // Finalises the statements and closes the connection; harmless when
  // closed.
  void Close();
  bool IsOpen() const;
  // The file name given to Open, or "" when closed.
  const char* FileName() const;
  // The busy timeout in seconds for the next Open (default
  // kDefaultBusyTimeoutSec); 0 gives up at once when the file is locked.
  void SetBusyTimeout(int32_t seconds);
  // True while a transaction is open (a failed commit may leave it open).
  bool InTransaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int32_t Changes() const;

  // ---- The buffer's prepared statements (spamdb.cpp) ----

  // Prepares the twelve statements; stops at the first failure (written
  // as "OpenVM failed: ..." to stderr and the log).
  int OpenVMs(std::string& err);
  // Finalises all statements; safe when some or all are missing.
  void CloseVMs();

  // ---- Word store (spamdb.cpp, register.cpp) ----

  // Registers (+count) or deregisters (-count) every word of `words` in
  // the word table of `req.mode`, then moves the message counter by one
  // and, with the check, stores or deletes the checksum.  Needs OpenVMs.
  // Runs inside the caller's transaction, where the word rows are written
  // at the commit; outside a transaction they are written before the
  // counter.  A failing step is written to stderr and the log; the steps
  // done before it stay for the caller's rollback.
  int InsertMsg(cWordList& words, const RegRequest& req, RegOutcome& out, std::string& err);

  // Rows of goodwords / badwords.
  int CntGoodWords(int32_t& count, std::string& err);
  int CntBadWords(int32_t& count, std::string& err);
  // The message counters (0 when the counter row is missing).
  int CntGoodMsgs(int32_t& count, std::string& err);
  int CntBadMsgs(int32_t& count, std::string& err);
  // The count of `word` (0 without a row) as the transaction sees it;
  // needs OpenVMs.
  int FindGoodWord(const char* word, int32_t& count, std::string& err);
  int FindBadWord(const char* word, int32_t& count, std::string& err);
  // Both counts of `word`: FindGoodWord, then FindBadWord.
  int FindWordCounts(const char* word, int32_t& good, int32_t& bad, std::string& err);
  // Both counts, for the spamicity test; the same as FindWordCounts.  A
  // failed lookup is not remembered.
  int LookupWordCounts(const char* word, int32_t& good, int32_t& bad, std::string& err);
  // The same for `n` words in a row: good[i] and bad[i] are the counts of
  // words[i], looked up in that order (so the SQL trace is that of n
  // single calls).  Faster than n calls: the memory of the words to come
  // is fetched while the ones before them are looked up.
  int LookupWordCounts(const char* const* words, size_t n, int32_t* good, int32_t* bad,
                       std::string& err);
  // Forgets the counts read from the database (the transaction's own
  // changes stay): for changes the store cannot see, such as those of
  // another program.
  void ForgetWordCounts();
  // How many words the word counts may remember (0: none beyond one call,
  // every lookup goes to the database and InsertMsg writes its words at
  // once); forgets the counts read so far.
  void SetCachedWordsLimit(size_t maxWords);
  // How many words are remembered now.
  size_t CachedWords() const;

  // ---- Duplicate table (dupe.cpp) ----

  // Looks `crc64` up in dupecheck; `found` tells whether it is stored.
  // Needs OpenVMs.
  int DupeLookup(const char* crc64, bool& found, std::string& err);
  // Stores `crc64` with the date text `eda`.  Needs OpenVMs.
  int DupeInsert(const char* crc64, const char* eda, std::string& err);
  // Deletes the rows whose eda is before `cutoff` (text comparison);
  // `deleted` receives the number of rows deleted.  A failure is written
  // to stderr and the log.
  int DupeDelete(const char* cutoff, uint32_t& deleted, std::string& err);

  // ---- Maintenance and dump (maint.cpp) ----

  // Deletes from each word table the words counted exactly once, last
  // changed before the day stamp `cutoff` and not stored in the other
  // table; runs VACUUM when 2 * goodDeleted reaches `vacuumThreshold`.
  // A failing statement is written to stderr and the log; the counts
  // obtained before it stay set.
  int WordsReorg(const char* cutoff, uint32_t vacuumThreshold, uint32_t& goodDeleted,
                 uint32_t& badDeleted, std::string& err);
  // Writes every table in schema order to `out`, values separated by
  // `sep`; the word tables ordered by count, then word.  A failure is
  // written to stderr.
  int DumpTables(FILE* out, char sep);

  // ---- Loading a dump (tableload.cpp, tableload.h) ----

  // The name of the first table in schema order that holds data: a row in
  // a word, checksum, duplicate or wordsnot table, or a message counter
  // that is not 0 (the version row does not count).  "" when the store
  // holds nothing yet.  A failed query is written to stderr and the log.
  int FirstFilledTable(std::string& table, std::string& err);

  // The connection, for the tests of this folder; its type is known only
  // inside the folder.
  cSQLiteDB& Connection() { return *m_db; }

 private:
  friend class cTransaction;
  friend class cSortTable;
  friend class cTableLoader;
  struct Statements;  // statements.h

  // Runs the query `sql`; a failure sets `err` and is written to stderr
  // and the log.
  int QueryLogged(const char* sql, std::unique_ptr<cSQLiteRS>& rs, std::string& err);
  // Reads the first value of `sql` (0 when there is no row).
  int CountQuery(const char* sql, int32_t& count, std::string& err);
  // Refuses a file whose catalogue shows another application's schema;
  // reads only.
  int CheckOwnSchema(std::string& err);
  // True when the table `def` exists with exactly its columns.
  int HasOwnColumns(const TableDef& def, bool& same, std::string& err);
  // Adds what is missing of the schema in one transaction (see Open).
  int CompleteSchemaOnce(std::string& err);
  // Looks for missing tables and counter/version rows; with `create` it
  // adds them and notes each step's message line in `done`.  `missing`
  // tells whether anything was missing.
  int CompleteSchema(bool create, bool& missing, std::vector<std::string>& done,
                     std::string& err);
  int EnsureRow(const char* countSql, const char* insertSql, const char* table, bool create,
                bool& missing, std::vector<std::string>& done, std::string& err);

  // The steps of InsertMsg (register.cpp).
  int CheckRegistered(const RegRequest& req, bool& skip, std::string& err);
  int WriteWordCounts(cWordList& words, const RegRequest& req, RegOutcome& out,
                      std::string& err);
  int MoveMessageCounter(const RegRequest& req, std::string& err);
  int RecordChecksum(const RegRequest& req, std::string& err);

  // The word counts (register.cpp).  Reads side `table` of the entry
  // `entry` from the database when it is not yet known.
  int KnownSide(uint32_t entry, int table, std::string& err);
  // Writes every changed row; a failure is written as "ActionQuery
  // failed:...".  What was written before it counts as written.
  int WriteChangedWords(std::string& err);
  // Past the limit: writes the changes and starts over.
  int TrimWordCounts(std::string& err);
  // The counts of `word` in the tables asked for (null: not asked), read
  // when not yet known.
  int WordCounts(const char* word, int32_t* good, int32_t* bad, std::string& err);
  // The same with the word's hash in the word counts computed before.
  int WordCounts(const char* word, uint64_t hash, int32_t* good, int32_t* bad, std::string& err);

  // Transactions (cTransaction).  A commit writes the changed words first;
  // commit and rollback forget the word counts.
  int BeginWork(bool forWriting, std::string& err);
  int CommitWork(std::string& err);
  int RollBack(std::string& err);

  std::unique_ptr<cSQLiteDB> m_db;
  std::unique_ptr<Statements> m_vms;
  std::unique_ptr<cWordCounts> m_wordCounts;
  // Scratch of LookupWordCounts for many words: their hashes.
  std::vector<uint64_t> m_lookupHashes;
};

// One transaction of a store, from Begin to Commit or RollBack.  A
// transaction that was begun here and is still open when the object goes
// is rolled back quietly, so that no way out of the owner's scope leaves
// it open.  Borrows the store, which must outlive it.  The calls return
// the library's code and its text in `err`; the caller writes the message.
class cTransaction {
 public:
  explicit cTransaction(cSpamDB& db) : m_db(db) {}
  ~cTransaction();
  cTransaction(const cTransaction&) = delete;
  cTransaction& operator=(const cTransaction&) = delete;

  // "BEGIN;" or, for a transaction that will write, "BEGIN IMMEDIATE;":
  // that takes the write lock at once, waiting up to the busy timeout, so
  // that a transaction that has read and only then wants to write cannot
  // fail without waiting when another writer holds the lock.
  int Begin(bool forWriting, std::string& err);
  int Commit(std::string& err);
  int RollBack(std::string& err);
  // True while the transaction begun here is open in the database (a
  // failed commit may leave it open).
  bool IsOpen() const;

 private:
  cSpamDB& m_db;
  bool m_begun = false;
};

// The temporary table "pufsort" of one run's sorted result buffer: one row
// per message of the result buffer, its offset there and one text column
// per sort header.  Borrows the store, which must outlive it; the table
// lives on the store's connection until Drop (or until the connection
// closes).  Owns the prepared insert and the cursor of the ordered read.
// Every call returns the library's code with its text in `err`; the text
// of the statement last sent is LastSql(), for the caller's message.
//
// Rows go in through one prepared statement; the SQL trace still shows
// each row's statement with its values (built only while tracing, or for
// the message of a failure).  The ordered offsets are read one row at a
// time, so memory does not grow with the number of messages; the table
// itself lives in the library's temporary storage (a file by default),
// of which only the page cache stays in memory.
class cSortTable {
 public:
  // One row as stored: the offset and the header values (nullopt for SQL
  // NULL), in column order.
  struct Row {
    int64_t offset = 0;
    std::vector<std::optional<std::string>> values;
  };

  explicit cSortTable(cSpamDB& db);
  ~cSortTable();
  cSortTable(const cSortTable&) = delete;
  cSortTable& operator=(const cSortTable&) = delete;

  // Creates the table with one TEXT column per name of `columns`, in that
  // order, and prepares the insert.  Names are quoted, values and names
  // need no escaping.
  int Create(const std::vector<std::string>& columns, std::string& err);
  // Adds one row: `values[i]` for column i, null for SQL NULL; as many
  // values as columns.
  int AddRow(int64_t offset, const std::vector<const std::string*>& values, std::string& err);
  // Deletes all rows (ending an ordered read).
  int Clear(std::string& err);
  // The number of rows.
  int CountRows(long& count, std::string& err);
  // The ordered read: the offsets of all rows, ordered by the columns in
  // order (NULL first, texts bytewise), then by offset.  FirstOffset sends
  // the query (its timing line in the trace counts `rows`, the caller's
  // row count) and reads the first row; NextOffset the next.  `have` is
  // false at the end, which also ends the read.  A failed compile is also
  // written to stderr and the log by the access layer.
  int FirstOffset(long rows, bool& have, int64_t& offset, std::string& err);
  int NextOffset(bool& have, int64_t& offset, std::string& err);
  // Ends an ordered read early; harmless without one.
  void EndOrdered();
  // Every row, in the order of the offsets; for checks.
  int ReadRows(std::vector<Row>& rows, std::string& err);
  // Whether the table exists on the connection.
  int Exists(bool& exists, std::string& err);
  // Drops the table (its statements first).
  int Drop(std::string& err);
  // Whether the store's connection is open.
  bool StoreOpen() const { return m_db.IsOpen(); }
  // The statement last sent (empty after Exists); valid until the next
  // call.
  const std::string& LastSql() const { return m_sql; }

 private:
  int Exec(std::string& err);
  // The insert of one row as SQL text, into m_sql.
  void InsertText(int64_t offset, const std::vector<const std::string*>& values);
  // Steps the ordered read once.
  int StepOrdered(bool& have, int64_t& offset, std::string& err);

  cSpamDB& m_db;
  std::vector<std::string> m_columns;
  std::string m_sql;
  std::unique_ptr<cSQLiteVM> m_insert;
  std::unique_ptr<cSQLiteVM> m_ordered;
};

// ---- Duplicate detection for news (dupe.cpp) ----
//
// The operations need the buffer's prepared statements (OpenVMs) and run
// inside the buffer's transaction, so a rolled-back buffer leaves no
// fingerprints behind.

// Fingerprints `msg` (MsgFingerprint) and looks it up.  `isDupe` tells
// whether it was seen before, `crcText` receives the fingerprint for a
// later StoreDupe.  With `trace` a duplicate is written to the log with its
// header values (LogHeaderTrace).  Returns false after "Fehler beim Lesen
// der Dupetabelle: ..." on stderr and the log when the lookup failed.
bool DupeTest(const cXPMsg& msg, cSpamDB& db, const HeaderSnapshot& snap, bool trace,
              bool& isDupe, std::string& crcText);

// Stores one fingerprint with the first eight characters of the EDA value.
// Returns false (silently) when the insert failed.
bool StoreDupe(cSpamDB& db, const std::string& crcText, const std::string& eda);

// Deletes the fingerprints whose eda is before the cut-off day for `days`
// (today minus days-1) and logs the count and time.  `deleted` receives the
// number of rows deleted.  Returns false after "ExecPrintf failed:..." on
// stderr and the log.
bool DupeTabReorg(cSpamDB& db, int32_t days, uint32_t& deleted);

// ---- Maintenance around the buffer run (maint.cpp) ----
//
// None of these runs inside a transaction.  Each writes its own messages
// (errors to stderr and the log, progress and timings to the log only).

// Deletes old words counted once and only in one table (cut-off from
// `days`: the words last changed before the day stamp of now minus
// days - 1 days), compacting the file when 2 * goodDeleted reaches
// `vacuumThreshold`.  Logs the counts and the time; false after
// "Fehler beim Reorganisieren der Wortetabellen".  The counts are set as far
// as they were obtained, also on failure.
bool DbWordsReorg(cSpamDB& db, int32_t days, uint32_t vacuumThreshold,
                  uint32_t& goodDeleted, uint32_t& badDeleted);

// Reads the four database counts into `counts` (WordsNot and
// WordsNotHeader are left alone) and writes the status block to the log.
// 0, or the library's code of the first failing query.
int DbStatus(cSpamDB& db, DbCounts& counts);

// Reads the database file once from start to end so the system caches it,
// and logs size, time and throughput.  False when the file is missing or
// cannot be opened.
bool DbPreRead(const char* dbname);

// Throughput of the pre-read in KB per second for `size` bytes read in
// `hsec` hundredths of a second, truncated; 0 when no time was measured.
long PreReadRate(int64_t size, long hsec);

// The page-cache size to open the spam database with: parms.dbpages, or
// 2000 when it is unset.
int32_t DbCachePages(const Parms& parms);

// How many seconds the spam database waits for another run's lock:
// parms.dbtimeout, or cSpamDB::kDefaultBusyTimeoutSec when it is unset.
int32_t DbBusyTimeout(const Parms& parms);
