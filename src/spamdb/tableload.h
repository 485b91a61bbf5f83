// Loading rows into the store's tables: the store's half of bringing a
// dump of all tables into a database (veska-import).  The text of the dump
// is read elsewhere; here rows arrive as values and go into the tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "spamdb/spamdb.h"

class cSQLiteVM;

// Loads rows into the tables of a store, inside a write transaction that
// its caller holds (cTransaction), so that a failure anywhere leaves the
// caller's rollback nothing to keep.  Borrows the store, which must
// outlive it; owns the insert statement of the current table.
//
// kLoad puts the rows straight into the tables, for a store that holds no
// data yet (cSpamDB::FirstFilledTable): the loaded rows of the counter
// tables and of version replace the rows the store wrote at open, so the
// tables end up exactly as loaded.
//
// kMerge collects the rows in temporary tables of the same columns and
// folds them in at Finish:
//   goodwords, badwords     a word in both gets the sum of both counts and
//                           the later upddate; when that sum is 0 the word
//                           goes; a word only among the loaded rows is
//                           stored as loaded
//   goodmsgscnt, badmsgscnt the loaded count is added to the store's
//   goodcrc32, badcrc32,    united; a key in both keeps the later date
//   dupecheck               (upddate, eda; a date beats NULL)
//   wordsnot, wordsnotheader united
//   version                 the store's row stays
//
// In both modes a key that comes twice among the loaded rows of one table
// is refused (IsDuplicateKey tells that failure).  Calls return the
// library's code with its text in `err`; they write no messages.
class cTableLoader {
 public:
  enum class Mode { kLoad, kMerge };

  cTableLoader(cSpamDB& db, Mode mode);
  ~cTableLoader();
  cTableLoader(const cTableLoader&) = delete;
  cTableLoader& operator=(const cTableLoader&) = delete;

  // Starts the rows of the table cSpamDB::kTables[index].  Each table once,
  // in any order.
  int StartTable(int index, std::string& err);
  // Adds one row to the current table: one value per column of the table,
  // in column order, each bound as text (nullptr for SQL NULL).
  int AddRow(const char* const* values, std::string& err);
  // kMerge: folds the collected rows of every started table into the
  // store's tables and drops the temporary tables.  kLoad: nothing to do.
  int Finish(std::string& err);

  // True when `rc` (from AddRow) says that the row's key was loaded before.
  static bool IsDuplicateKey(int rc);

 private:
  // The temporary table that collects the rows of `index` for kMerge.
  static std::string StagingName(int index);

  cSpamDB& m_db;
  Mode m_mode;
  int m_columns = 0;
  std::unique_ptr<cSQLiteVM> m_insert;
  // The tables started so far, in order (kMerge folds these in).
  std::vector<int> m_started;
};
