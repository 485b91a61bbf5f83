// cSortTable: the temporary table pufsort behind the sorted result buffer.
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

int cSortTable::Exec(std::string& err) { return m_db.m_db->Exec(m_sql.c_str(), err); }

int cSortTable::Create(const std::vector<std::string>& columns, std::string& err) {
  m_columns = columns;
  m_sql = "CREATE TEMP TABLE pufsort ( fileoffset int";
  for (const std::string& c : m_columns) {
    m_sql += ',';
    AppendQuoted(m_sql, c, '"');
    m_sql += " TEXT";
  }
  m_sql += ");";
  return Exec(err);
}

int cSortTable::AddRow(int64_t offset, const std::vector<const std::string*>& values,
                       std::string& err) {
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
  return Exec(err);
}

int cSortTable::Clear(std::string& err) {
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
  if (rs->Field(0, field) == 0 && field != nullptr) count = std::strtol(field, nullptr, 10);
  return 0;
}

int cSortTable::OrderedOffsets(std::vector<int64_t>& offsets, std::string& err) {
  offsets.clear();
  m_sql = "SELECT fileoffset FROM pufsort ORDER BY ";
  for (const std::string& c : m_columns) {
    AppendQuoted(m_sql, c, '"');
    m_sql += ',';
  }
  m_sql += "fileoffset;";
  std::unique_ptr<cSQLiteRS> rs;
  int rc = m_db.m_db->RSOpen(m_sql.c_str(), rs, err);
  if (rc != 0) return rc;
  offsets.reserve(static_cast<size_t>(rs->Rows()));
  for (; !rs->IsEOF(); rs->MoveNext()) {
    const char* field = nullptr;
    rs->Field(0, field);
    offsets.push_back(OffsetOf(field));
  }
  return 0;
}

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
      row.values.push_back(field ? std::optional<std::string>(field) : std::nullopt);
    }
    rows.push_back(std::move(row));
  }
  return 0;
}

int cSortTable::Exists(bool& exists, std::string& err) {
  m_sql.clear();  // the catalogue query is the access layer's
  return m_db.m_db->TempTableExist("pufsort", exists, err);
}

int cSortTable::Drop(std::string& err) {
  m_sql = "DROP TABLE pufsort;";
  return Exec(err);
}
