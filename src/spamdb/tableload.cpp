// cTableLoader and cSpamDB::FirstFilledTable: rows of a dump into the
// store's tables.
#include "spamdb/tableload.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "spamdb/sqlitedb.h"

namespace {

// What a table holds decides how loaded rows join the rows it has.
enum class Kind {
  kWordCounts,  // key, count, date: counts add up
  kCounter,     // one row with a count: counts add up
  kDatedKeys,   // key and date: united, the later date wins
  kKeys,        // key only: united
  kVersion,     // one row: the store's row stays
};

struct TableRule {
  const char* table;
  Kind kind;
  const char* key;   // the key column (all but the one-row tables)
  const char* date;  // the date column of kWordCounts and kDatedKeys
};

// In the order of cSpamDB::kTables.
const TableRule kRules[cSpamDB::kTableCount] = {
    {"goodwords", Kind::kWordCounts, "wort", "upddate"},
    {"badwords", Kind::kWordCounts, "wort", "upddate"},
    {"goodmsgscnt", Kind::kCounter, nullptr, nullptr},
    {"badmsgscnt", Kind::kCounter, nullptr, nullptr},
    {"wordsnot", Kind::kKeys, "wort", nullptr},
    {"wordsnotheader", Kind::kKeys, "wort", nullptr},
    {"goodcrc32", Kind::kDatedKeys, "crc32", "upddate"},
    {"badcrc32", Kind::kDatedKeys, "crc32", "upddate"},
    {"dupecheck", Kind::kDatedKeys, "crc64", "eda"},
    {"version", Kind::kVersion, nullptr, nullptr},
};

// The merge of each kind.  {T} is the store's table, {S} the temporary
// table of the loaded rows, {C} the column list, {K} the key, {D} the date
// column.  A loaded row marks with `known` that its key was in the store
// before, so that only a word that was in both goes when its sum is 0.
#define LATER_DATE "CASE WHEN excluded.{D} IS NULL OR ({D} IS NOT NULL AND {D} >= excluded.{D}) " \
                   "THEN {D} ELSE excluded.{D} END"
const char kMergeWordCounts[] =
    "UPDATE {S} SET known = 1 WHERE {K} IN (SELECT {K} FROM {T});"
    "INSERT INTO {T}({C}) SELECT {C} FROM {S} WHERE true ON CONFLICT({K}) DO UPDATE SET "
    "anzahl = anzahl + excluded.anzahl, {D} = " LATER_DATE ";"
    "DELETE FROM {T} WHERE anzahl = 0 AND {K} IN (SELECT {K} FROM {S} WHERE known = 1);";
const char kMergeCounter[] =
    "UPDATE {T} SET anzahl = anzahl + (SELECT coalesce(sum(anzahl), 0) FROM {S});";
const char kMergeDatedKeys[] =
    "INSERT INTO {T}({C}) SELECT {C} FROM {S} WHERE true ON CONFLICT({K}) DO UPDATE SET "
    "{D} = " LATER_DATE ";";
const char kMergeKeys[] =
    "INSERT INTO {T}({C}) SELECT {C} FROM {S} WHERE true ON CONFLICT({K}) DO NOTHING;";
#undef LATER_DATE

const char* MergeSql(Kind kind) {
  switch (kind) {
    case Kind::kWordCounts: return kMergeWordCounts;
    case Kind::kCounter: return kMergeCounter;
    case Kind::kDatedKeys: return kMergeDatedKeys;
    case Kind::kKeys: return kMergeKeys;
    case Kind::kVersion: break;
  }
  return "";
}

// The store's table `index`, qualified so that a temporary table of the
// same name cannot stand in for it.
std::string MainName(int index) { return std::string("main.") + cSpamDB::kTables[index].name; }

// `tmpl` with its placeholders filled for table `index`.
std::string Fill(std::string_view tmpl, int index, const std::string& staging) {
  const TableRule& rule = kRules[index];
  std::string out;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '{' || i + 2 >= tmpl.size() || tmpl[i + 2] != '}') {
      out += tmpl[i];
      continue;
    }
    switch (tmpl[i + 1]) {
      case 'T': out += MainName(index); break;
      case 'S': out += staging; break;
      case 'C': out += cSpamDB::kTables[index].columns; break;
      case 'K': out += rule.key ? rule.key : ""; break;
      case 'D': out += rule.date ? rule.date : ""; break;
      default: out.append(tmpl.substr(i, 3)); break;
    }
    i += 2;
  }
  return out;
}

int ColumnCount(int index) {
  int n = 1;
  for (const char* c = cSpamDB::kTables[index].columns; *c; ++c)
    if (*c == ',') ++n;
  return n;
}

}  // namespace

cTableLoader::cTableLoader(cSpamDB& db, Mode mode) : m_db(db), m_mode(mode) {}

cTableLoader::~cTableLoader() = default;

std::string cTableLoader::StagingName(int index) {
  return std::string("temp.import_") + cSpamDB::kTables[index].name;
}

bool cTableLoader::IsDuplicateKey(int rc) { return (rc & 0xff) == SQLITE_CONSTRAINT; }

int cTableLoader::StartTable(int index, std::string& err) {
  m_insert.reset();
  if (index < 0 || index >= cSpamDB::kTableCount) {
    err = sqlite3_errstr(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  cSQLiteDB& conn = *m_db.m_db;
  // The store's words may change under its cache.
  m_db.ForgetWordCounts();

  std::string target;
  int rc = 0;
  if (m_mode == Mode::kMerge) {
    // The same column declarations as the store's table, so that keys
    // compare alike in both.
    const char* create = cSpamDB::kTables[index].create;
    const char* columns = std::strchr(create, '(');
    target = StagingName(index);
    const std::string sql = "CREATE TEMP TABLE " + target + "(known int DEFAULT 0," +
                            (columns ? columns + 1 : ")") + ";";
    rc = conn.Exec(sql.c_str(), err);
  } else {
    target = MainName(index);
    const Kind kind = kRules[index].kind;
    // One-row tables: the loaded row takes the place of the one written at
    // open.
    if (kind == Kind::kCounter || kind == Kind::kVersion)
      rc = conn.Exec(("DELETE FROM " + target + ";").c_str(), err);
  }
  if (rc != 0) return rc;

  m_columns = ColumnCount(index);
  std::string sql = "INSERT INTO " + target + "(" + cSpamDB::kTables[index].columns + ") VALUES(";
  for (int i = 0; i < m_columns; ++i) sql += i ? ",?" : "?";
  sql += ");";
  auto insert = std::make_unique<cSQLiteVM>(&conn);
  rc = insert->Compile(sql.c_str(), err);
  if (rc != 0) return rc;
  m_insert = std::move(insert);
  m_started.push_back(index);
  return 0;
}

int cTableLoader::AddRow(const char* const* values, std::string& err) {
  if (!m_insert) {
    err = sqlite3_errstr(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  for (int i = 0; i < m_columns; ++i) {
    const int rc = m_insert->BindParm(i + 1, values[i]);
    if (rc != SQLITE_OK) {
      err = sqlite3_errstr(rc);
      return rc;
    }
  }
  const int rc = m_insert->NextRec();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // The library's message names the key column of a duplicate.
    err = sqlite3_errmsg(m_db.m_db->Handle());
    std::string ignored;
    m_insert->Reset(ignored);
    return rc;
  }
  return m_insert->Reset(err);
}

int cTableLoader::Finish(std::string& err) {
  m_insert.reset();
  if (m_mode != Mode::kMerge) return 0;
  cSQLiteDB& conn = *m_db.m_db;
  m_db.ForgetWordCounts();
  for (int index : m_started) {
    const std::string staging = StagingName(index);
    int rc = conn.Exec(Fill(MergeSql(kRules[index].kind), index, staging).c_str(), err);
    if (rc == 0) rc = conn.Exec(("DROP TABLE " + staging + ";").c_str(), err);
    if (rc != 0) return rc;
  }
  m_started.clear();
  return 0;
}

int cSpamDB::FirstFilledTable(std::string& table, std::string& err) {
  table.clear();
  for (int i = 0; i < kTableCount; ++i) {
    const Kind kind = kRules[i].kind;
    if (kind == Kind::kVersion) continue;
    // A counter holds data once it is not 0; the row itself is written at
    // every open.
    const std::string sql = "SELECT 1 FROM " + MainName(i) +
                            (kind == Kind::kCounter ? " WHERE anzahl <> 0" : "") + " LIMIT 1;";
    std::unique_ptr<cSQLiteRS> rs;
    const int rc = QueryLogged(sql.c_str(), rs, err);
    if (rc != 0) return rc;
    if (!rs->IsEOF()) {
      table = kTables[i].name;
      return 0;
    }
  }
  return 0;
}
