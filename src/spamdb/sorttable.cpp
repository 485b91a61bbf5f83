// cSortTable: the temporary table pufsort behind the sorted result buffer.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/sqlquote.h"

namespace {

// The leading number of a value text; 0 for NULL.
int64_t OffsetOf(const char* field) { return field ? std::strtoll(field, nullptr, 10) : 0; }

}  // namespace

cSortTable::cSortTable(cSpamDB& db) : m_db(db) {}

cSortTable::~cSortTable() = default;

// m_sql always holds the last statement text this class ran or built, so callers can name it in
// messages.
int cSortTable::Exec(std::string& err) { return m_db.m_db->Exec(m_sql.c_str(), err); }

int cSortTable::Create(const std::vector<std::string>& columns, std::string& err) {
  // Both compiled statements are released before the new table is created, so neither still refers
  // to the columns of an earlier one.
  m_insert.reset();
  m_ordered.reset();
  m_columns = columns;
  // fileoffset comes first and every other column is TEXT, so all values compare as text when
  // sorted.
  m_sql = "CREATE TEMP TABLE pufsort ( fileoffset int";
  for (const std::string& c : m_columns) {
    m_sql += ',';
    AppendQuoted(m_sql, c, '"');
    m_sql += " TEXT";
  }
  m_sql += ");";
  int rc = Exec(err);
  if (rc != 0) return rc;

  // The trace shows each row's statement instead (AddRow).
  std::string insert = "INSERT INTO pufsort(fileoffset";
  for (const std::string& c : m_columns) {
    insert += ',';
    AppendQuoted(insert, c, '"');
  }
  insert += ") VALUES(?";
  // One placeholder for the offset plus one per column. Example: two columns give VALUES(?,?,?).
  for (size_t i = 0; i < m_columns.size(); ++i) insert += ",?";
  insert += ");";
  m_insert = std::make_unique<cSQLiteVM>(m_db.m_db.get());
  rc = m_insert->Compile(insert.c_str(), err, false);
  if (rc != 0) {
    // On failure m_sql holds the insert text for the caller's message. m_insert stays empty, so
    // later AddRow calls return SQLITE_MISUSE.
    m_sql = insert;
    m_insert.reset();
  }
  return rc;
}

// Builds a literal statement text for the trace and for error messages only; it is never executed.
void cSortTable::InsertText(int64_t offset, const std::vector<const std::string*>& values) {
  m_sql = "INSERT INTO pufsort(fileoffset";
  for (const std::string& c : m_columns) {
    m_sql += ',';
    AppendQuoted(m_sql, c, '"');
  }
  m_sql += ") VALUES(";
  char number[32];
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(offset));
  m_sql += number;
  for (const std::string* v : values) {
    m_sql += ',';
    if (v == nullptr) {
      m_sql += "NULL";
    } else {
      AppendQuoted(m_sql, *v, '\'');
    }
  }
  m_sql += ");";
}

int cSortTable::AddRow(int64_t offset, const std::vector<const std::string*>& values,
                       std::string& err) {
  err.clear();
  cSQLiteDB& db = *m_db.m_db;
  const bool tracing = db.Tracing();
  if (tracing) {
    InsertText(offset, values);
    db.TraceSql(m_sql.c_str());
    db.StartTiming();
  }
  int rc = m_insert ? SQLITE_OK : SQLITE_MISUSE;
  // A value list that does not match the column count is refused before anything is bound.
  if (rc == SQLITE_OK && values.size() != m_columns.size()) rc = SQLITE_RANGE;
  char number[32];
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(offset));
  // The offset is bound as decimal text in parameter 1, and the values follow in parameters 2 and
  // up.
  if (rc == SQLITE_OK) rc = m_insert->BindParm(1, number);
  for (size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i)
    rc = m_insert->BindParm(static_cast<int>(i) + 2, values[i] ? values[i]->c_str() : nullptr);
  if (rc == SQLITE_OK) {
    rc = m_insert->NextRec();
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = SQLITE_OK;
    if (rc != SQLITE_OK) err = db.ErrorText();
    std::string e;
    // The statement is reset whether the step succeeded or not, so the next AddRow can bind again.
    m_insert->Reset(e);
  } else {
    err = sqlite3_errstr(rc);
  }
  if (tracing) db.EndTiming(db.Changes());
  // When tracing, InsertText has already run at the start; otherwise it runs only here, on
  // failure.
  if (rc != SQLITE_OK && !tracing) InsertText(offset, values);  // for the message
  return rc;
}

int cSortTable::Clear(std::string& err) {
  // A pending ordered read is ended before the rows are deleted.
  EndOrdered();
  m_sql = "DELETE FROM pufsort;";
  return Exec(err);
}

int cSortTable::CountRows(long& count, std::string& err) {
  count = 0;
  m_sql = "SELECT COUNT(*) FROM pufsort;";
  std::unique_ptr<cSQLiteRS> rs;
  int rc = m_db.m_db->RSOpen(m_sql.c_str(), rs, err);
  if (rc != 0) return rc;
  const char* field = nullptr;
  // The count stays 0 when the field is NULL or cannot be read.
  if (rs->Field(0, field) == 0 && field != nullptr) count = std::strtol(field, nullptr, 10);
  return 0;
}

int cSortTable::FirstOffset(long rows, bool& have, int64_t& offset, std::string& err) {
  have = false;
  offset = 0;
  EndOrdered();
  // Sorted by the columns in Create's order, with fileoffset as the last key, so rows with equal
  // values come out in offset order. Example: columns a and b give ORDER BY a,b,fileoffset.
  m_sql = "SELECT fileoffset FROM pufsort ORDER BY ";
  for (const std::string& c : m_columns) {
    AppendQuoted(m_sql, c, '"');
    m_sql += ',';
  }
  m_sql += "fileoffset;";
  cSQLiteDB& db = *m_db.m_db;
  db.TraceSql(m_sql.c_str());
  // The first step sorts; the timing line says how long that took.
  db.StartTiming();
  m_ordered = std::make_unique<cSQLiteVM>(&db);
  int rc = m_ordered->Compile(m_sql.c_str(), err, false);
  if (rc != 0) {
    m_ordered.reset();
    return rc;
  }
  m_ordered->Ready();
  rc = StepOrdered(have, offset, err);
  // rows is used only for the timing line, and timing ends only when the first step succeeded.
  if (rc == 0) db.EndTiming(static_cast<int>(rows));
  return rc;
}

int cSortTable::NextOffset(bool& have, int64_t& offset, std::string& err) {
  have = false;
  offset = 0;
  // With no ordered read open (never started, or already run to its end), returns 0 with have
  // false.
  if (!m_ordered) return 0;
  return StepOrdered(have, offset, err);
}

int cSortTable::StepOrdered(bool& have, int64_t& offset, std::string& err) {
  int rc = m_ordered->NextRec();
  if (rc == SQLITE_ROW) {
    have = true;
    offset = OffsetOf(m_ordered->Field(0));
    return 0;
  }
  // The error text is taken before EndOrdered releases the statement. After the last row or an
  // error, NextOffset reports have false.
  if (rc != SQLITE_DONE) err = m_db.m_db->ErrorText();
  EndOrdered();
  return rc == SQLITE_DONE ? 0 : rc;
}

void cSortTable::EndOrdered() { m_ordered.reset(); }

int cSortTable::ReadRows(std::vector<Row>& rows, std::string& err) {
  rows.clear();
  m_sql = "SELECT * FROM pufsort ORDER BY fileoffset;";
  std::unique_ptr<cSQLiteRS> rs;
  int rc = m_db.m_db->RSOpen(m_sql.c_str(), rs, err);
  if (rc != 0) return rc;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    Row row;
    const char* field = nullptr;
    rs->Field(0, field);
    row.offset = OffsetOf(field);
    for (int c = 1; c < rs->Columns(); ++c) {
      field = nullptr;
      rs->Field(c, field);
      // Field 0 is the offset, and each later column becomes one value. A NULL field becomes an
      // empty optional.
      row.values.push_back(field ? std::optional<std::string>(field) : std::nullopt);
    }
    rows.push_back(std::move(row));
  }
  return 0;
}

int cSortTable::Exists(bool& exists, std::string& err) {
  // Emptied because the catalogue query text is not known here, so no stale statement is left to
  // be named in a message.
  m_sql.clear();  // the catalogue query is the access layer's
  return m_db.m_db->TempTableExist("pufsort", exists, err);
}

int cSortTable::Drop(std::string& err) {
  // A table with a statement on it cannot be dropped.
  m_ordered.reset();
  m_insert.reset();
  m_sql = "DROP TABLE pufsort;";
  return Exec(err);
}
