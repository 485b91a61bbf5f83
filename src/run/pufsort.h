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

#include "spamdb/spamdb.h"

class cXPMsg;
class cFile;

// Owns a copy of the sort-header list and the store's sort table (with
// the cursor of the sorted copy under way); the store is only borrowed
// and must outlive the sorter (or Dispose must run first).  Failures are
// written to stderr and the log with the statement and the database's
// error text, and reported through the bool / 0-1-2 results.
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
  bool Init(cSpamDB& db, const std::vector<std::string>& headers);
  // Inserts the row of the message just written to the result buffer
  // (offset = msg.OfsWriteStart).
  bool AddMsg(const cXPMsg& msg);
  // Deletes all rows; after each buffer.
  bool Clear();
  // Reads the first / next message in sorted order from `in` (the result
  // buffer, opened for reading) into `msg`.  Returns kMsgRead, kError or
  // kNoMsg.  The ordered offsets are read from the table one at a time;
  // the read ends with kNoMsg or kError, or with EndSortedRead.
  int GetFirstSortedMsg(cXPMsg& msg, FILE* in);
  int GetNextSortedMsg(cXPMsg& msg, FILE* in);
  void EndSortedRead();
  // Drops the table when it exists, forgets the ordered offsets and the
  // store.  False when the existence check or the drop failed.
  bool Dispose();

  // The sort table, for the tests; valid from Init to Dispose.
  cSortTable& Table() { return *m_table; }

  // The sort-key form of a header value: upper-cased, and for BET one
  // leading reply marker removed.  Exposed for the tests.
  static std::string SortKey(const std::string& headerName, const std::string& value);

 private:
  // Hands a failed statement's code through after writing
  // "<failure>: <error text>" and the statement.
  bool Reported(int rc, const char* failure, const std::string& err);
  // Seeks to m_offset and reads that message; a failure ends the read.
  int ReadAtOffset(cXPMsg& msg, FILE* in, bool first);

  std::unique_ptr<cSortTable> m_table;  // null before Init and after Dispose
  std::vector<std::string> m_headers;
  int64_t m_offset = 0;    // of the message read last
  bool m_started = false;  // GetFirstSortedMsg began a sorted copy
  bool m_reading = false;  // its ordered read is under way
  std::vector<std::string> m_keys;            // sort keys of a row, reused
  std::vector<const std::string*> m_values;  // the row's values, reused
};

// Copies the messages of the result buffer `tmpName` in sorted order into
// the open output `out`.  True when the sorted buffer was written
// completely.
bool CreateSortedTmpBuffer(cXPMsg& msg, const char* tmpName, cFile& out, cVSKPufSort& sorter);
