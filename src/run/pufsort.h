// The sorted result buffer (-e).  While the result buffer is written, one
// row per message (its write offset and the upper-cased values of the sort
// headers) goes into the temporary table pufsort; afterwards the rows are
// read back ordered and the messages copied in that order into a second
// buffer, re-reading each one from the first buffer by its offset.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class cSQLiteDB;
class cSQLiteRS;
class cXPMsg;
class cFile;

// Owns a copy of the sort-header list and the open result set of the
// ordered query; the connection is only borrowed and must outlive the
// sorter (or Dispose must run first).  Failures are written to stderr and
// the log with the statement and the database's error text, and reported
// through the bool / 0-1-2 results.
class cVSKPufSort {
 public:
  // Results of GetFirstSortedMsg / GetNextSortedMsg.
  static constexpr int kMsgRead = 0;
  static constexpr int kError = 1;
  static constexpr int kNoMsg = 2;

  cVSKPufSort();
  ~cVSKPufSort();  // calls Dispose
  cVSKPufSort(const cVSKPufSort&) = delete;
  cVSKPufSort& operator=(const cVSKPufSort&) = delete;

  // Creates the temporary table with one TEXT column per header, in list
  // order.  Once per run, before the first buffer.
  bool Init(cSQLiteDB& db, const std::vector<std::string>& headers);
  // Inserts the row of the message just written to the result buffer
  // (offset = msg.OfsWriteStart).
  bool AddMsg(const cXPMsg& msg);
  // Deletes all rows; after each buffer.
  bool Clear();
  // Reads the first / next message in sorted order from `in` (the result
  // buffer, opened for reading) into `msg`.  Returns kMsgRead, kError or
  // kNoMsg.
  int GetFirstSortedMsg(cXPMsg& msg, FILE* in);
  int GetNextSortedMsg(cXPMsg& msg, FILE* in);
  // Drops the table when it exists, closes the result set and forgets the
  // connection.  False when the existence check or the drop failed.
  bool Dispose();

  // The sort-key form of a header value: upper-cased, and for BET one
  // leading reply marker removed.  Exposed for the tests.
  static std::string SortKey(const std::string& headerName, const std::string& value);

 private:
  // Executes m_sql; on failure writes "<failure>: <error text>" and the
  // statement.
  bool ExecWork(const char* failure);
  // Seeks to the offset of the current row and reads that message.
  int ReadAtCurrentRow(cXPMsg& msg, FILE* in, bool first);

  cSQLiteDB* m_oDB = nullptr;
  std::vector<std::string> m_headers;
  std::unique_ptr<cSQLiteRS> m_rs;
  std::string m_sql;    // statement text, reused
  std::string m_value;  // value work buffer, reused
};

// Copies the messages of the result buffer `tmpName` in sorted order into
// the open output `out`.  True when the sorted buffer was written
// completely.
bool CreateSortedTmpBuffer(cXPMsg& msg, const char* tmpName, cFile& out, cVSKPufSort& sorter);
