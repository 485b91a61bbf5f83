// cSpamDB: the spam database on top of one cSQLiteDB connection — the
// schema (created at Open), the twelve prepared statements used per word
// and per message, registration of a message's words (InsertMsg) and the
// count and lookup queries.
//
// Owns its prepared statements (live from OpenVMs to CloseVMs, normally
// one buffer) and the connection.  Results are the library's codes; error
// texts are std::string objects owned by the caller, filled with the
// library's text or a German prefix plus the library's text for the code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spamdb/sqlitedb.h"

class cWordList;

// Database status counts, filled by DbStatus in test and autolearn mode.
struct DbCounts {
  int32_t GoodWords = 0;
  int32_t BadWords = 0;
  int32_t GoodMsgs = 0;
  int32_t BadMsgs = 0;
  int32_t WordsNot = 0;
  int32_t WordsNotHeader = 0;
};

// The four kinds of change InsertMsg makes.
enum RegMode {
  REG_GOOD = 0,
  REG_BAD = 1,
  DEREG_GOOD = 2,
  DEREG_BAD = 3,
};

class cSpamDB : public cSQLiteDB {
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

  cSpamDB();
  ~cSpamDB();

  // Opens the file and creates what is missing of the schema ("Table %s
  // created"), filling the counter and version rows ("Table %s filled").
  // What is missing is added in one transaction, so a failure leaves
  // nothing of it behind.  A file that belongs to another application — it
  // holds tables and none of ours, or one of our table names stands for
  // something else — is refused before anything is written to it
  // (SQLITE_NOTADB).  An accepted file is switched to write-ahead logging.
  // On failure the messages are written, `err` holds the library's text and
  // the object is closed again.
  int Open(const char* fileName, int32_t cacheSize, std::string& err,
           TraceCallback trace, void* traceCtx);
  // Prepares the twelve statements; stops at the first failure.
  int OpenVMs(std::string& err);
  // Prepares `sql` into `slot` (the object stays in the slot on failure).
  int OpenVM(const char* sql, cSQLiteVM*& slot, std::string& err);
  // Finalises all statements; safe when some or all are missing.
  void CloseVMs();
  // CloseVMs, then closes the connection.  Returns 0.
  int Close();

  // Registers (+count) or deregisters (-count) every word of `words` in the
  // word table of `mode`, then moves the message counter by one.  With
  // `checkCrc` the message's `crc32` makes this idempotent: a known message
  // is not registered again and an unknown one is not deregistered
  // (`skipped` set, nothing changed).  `oldCounts`, when given, receives
  // each word's stored count before the change, in list order.
  int InsertMsg(cWordList& words, RegMode mode, const char* date, bool beginTrans,
                bool checkCrc, uint32_t crc32, bool& skipped, uint32_t& updatedWords,
                uint32_t& newWords, int32_t* oldCounts, std::string& err);

  // Rows of goodwords / badwords.
  int CntGoodWords(int32_t& count, std::string& err);
  int CntBadWords(int32_t& count, std::string& err);
  // The message counters (0 when the counter row is missing).
  int CntGoodMsgs(int32_t& count, std::string& err);
  int CntBadMsgs(int32_t& count, std::string& err);
  // The stored count of `word` (0 when not stored); needs OpenVMs.
  int FindGoodWord(const char* word, int32_t& count, std::string& err);
  int FindBadWord(const char* word, int32_t& count, std::string& err);
  // Both stored counts of `word`: FindGoodWord, then FindBadWord.
  int FindWordCounts(const char* word, int32_t& good, int32_t& bad, std::string& err);

  // The tables found at Open.
  const std::vector<TabInfo>& TabInfos() const { return m_tabInfos; }

  // ---- Duplicate table (implemented in dupe.cpp) ----
  // Looks `crc64` up in dupecheck; `found` tells whether it is stored.
  // Needs OpenVMs.
  int DupeLookup(const char* crc64, bool& found, std::string& err);
  // Stores `crc64` with the date text `eda`.  Needs OpenVMs.
  int DupeInsert(const char* crc64, const char* eda, std::string& err);
  // Deletes the rows whose eda is before `cutoff` (text comparison);
  // `deleted` receives the number of rows deleted.  A failure is written
  // to stderr and the log.
  int DupeDelete(const char* cutoff, uint32_t& deleted, std::string& err);
  // ---- End of duplicate table ----

  // ---- Maintenance and dump (implemented in maint.cpp) ----
  // Deletes from each word table the words counted exactly once, last
  // changed before the day stamp `cutoff` and not stored in the other
  // table; runs VACUUM when 2 * goodDeleted reaches `vacuumThreshold`.
  // A failing statement is written to stderr and the log; the counts
  // obtained before it stay set.
  int WordsReorg(const char* cutoff, uint32_t vacuumThreshold, uint32_t& goodDeleted,
                 uint32_t& badDeleted, std::string& err);
  // Writes every table in schema order to `out`, values separated by
  // `sep`; the word tables ordered by count, then word.
  int DumpTables(FILE* out, char sep);
  // ---- End of maintenance and dump ----

 private:
  // Runs the query `sql`; a failure sets `err` and is written to stderr
  // and the log.
  int QueryLogged(const char* sql, std::unique_ptr<cSQLiteRS>& rs, std::string& err);
  // Reads the first value of `sql` (0 when there is no row).
  int CountQuery(const char* sql, int32_t& count, std::string& err);
  int FindWord(cSQLiteVM* vm, const char* word, int32_t& count, std::string& err);
  // Refuses a file whose catalogue shows another application's schema;
  // reads only.
  int CheckOwnSchema(std::string& err);
  // True when the table `def` exists with exactly its columns.
  int HasOwnColumns(const TableDef& def, bool& same, std::string& err);
  // Looks for missing tables and counter/version rows; with `create` it
  // adds them and notes each step's message line in `done`.  `missing`
  // tells whether anything was missing.
  int CompleteSchema(bool create, bool& missing, std::vector<std::string>& done,
                     std::string& err);
  int EnsureRow(const char* countSql, const char* insertSql, const char* table, bool create,
                bool& missing, std::vector<std::string>& done, std::string& err);

  // One prepared statement: its SQL and the member that holds it.
  struct VMDef {
    const char* sql;
    cSQLiteVM* cSpamDB::*slot;
  };
  static constexpr int kVMCount = 12;
  // The statements in the order OpenVMs prepares them.
  static const VMDef kVMs[kVMCount];

  std::vector<TabInfo> m_tabInfos;
  cSQLiteVM* m_VMGoodCount = nullptr;
  cSQLiteVM* m_VMBadCount = nullptr;
  cSQLiteVM* m_VMDupeCheck = nullptr;
  cSQLiteVM* m_VMGoodLookup = nullptr;
  cSQLiteVM* m_VMBadLookup = nullptr;
  cSQLiteVM* m_VMGoodUpdate = nullptr;
  cSQLiteVM* m_VMBadUpdate = nullptr;
  cSQLiteVM* m_VMGoodInsert = nullptr;
  cSQLiteVM* m_VMBadInsert = nullptr;
  cSQLiteVM* m_VMGoodDelete = nullptr;
  cSQLiteVM* m_VMBadDelete = nullptr;
  cSQLiteVM* m_VMDupeInsert = nullptr;
};
