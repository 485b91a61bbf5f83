// Reading a dump of all tables (see dumpformat.h) row by row into a sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "import/dumpformat.h"
#include "import/linereader.h"

// Receives what the parser reads: each table, then its rows.
class cDumpSink {
 public:
  virtual ~cDumpSink() = default;
  // The rows of table `index` (of cSpamDB::kTables) follow.  False with
  // `err` set when the table cannot take them.
  virtual bool StartTable(int index, std::string& err) = 0;
  // One row of the current table: one value per column, nullptr for SQL
  // NULL; the texts are valid for this call only.  False with `err` set on
  // failure; `duplicateKey` then tells that the row's key was loaded
  // before.
  virtual bool AddRow(const char* const* values, bool& duplicateKey, std::string& err) = 0;
};

// Checks a dump line by line and hands every table and row to the sink.
// Borrows the reader and the sink.  The first fault ends the reading: Run
// returns false and Error() names it in German, as "Zeile <n>: ..." with
// the number of the line at fault (or of the last line, when the file ends
// too early).  Nothing is written to any stream.
//
// The rules: the ten tables in schema order, each behind its header line,
// then exactly its column-name line (names compared without regard to
// case); each row with one value per column (a table's free column, see
// DumpTableFormat, may take more), numbers and dates where the table has
// them; the one-row tables with one row; the closing line behind every
// table but the word tables; after the last closing line only empty
// lines.  A key twice in one table is a fault (the sink finds it).
class cDumpParser {
 public:
  cDumpParser(cLineReader& in, cDumpSink& sink) : m_in(in), m_sink(sink) {}
  cDumpParser(const cDumpParser&) = delete;
  cDumpParser& operator=(const cDumpParser&) = delete;

  // Calls `progress` with the number of rows read so far after every
  // `every` rows (0: never).
  void SetProgress(long every, std::function<void(long)> progress) {
    m_progressEvery = every;
    m_progress = std::move(progress);
  }

  bool Run();

  // The fault that ended Run; empty after success.
  const std::string& Error() const { return m_error; }
  // Rows read of table `index`, and of all tables.
  long Rows(int index) const { return m_rows[index]; }
  long TotalRows() const { return m_total; }

 private:
  enum class Got { kLine, kEnd, kFailed };

  // Reads the next line into m_line unless one is pending; checks its
  // bytes.
  Got NextLine();
  bool ReadHeader(int index);
  bool ReadColumnNames(int index);
  bool ReadRows(int index);
  bool ReadRow(int index);
  bool ReadTail();
  // Sets m_error to "Zeile <line>: " and the formatted text; returns false.
  bool Fail(long line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  cLineReader& m_in;
  cDumpSink& m_sink;
  char* m_line = nullptr;
  size_t m_len = 0;
  // The line in m_line is still to be read again (a word table ended at
  // the next table's header line).
  bool m_pending = false;
  // Where the fields of the current row end (reused for every row).
  std::vector<size_t> m_fieldEnds;
  long m_rows[cSpamDB::kTableCount] = {};
  long m_total = 0;
  long m_progressEvery = 0;
  std::function<void(long)> m_progress;
  std::string m_error;
};
