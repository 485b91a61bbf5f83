// The store's connection, schema, prepared statements, word lookups and
// transactions.
#include "spamdb/spamdb.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/statements.h"
#include "spamdb/vmstep.h"
#include "spamdb/wordcounts.h"

const cSpamDB::TableDef cSpamDB::kTables[cSpamDB::kTableCount] = {
    {"goodwords", "CREATE TABLE goodwords(wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort))",
     "wort,anzahl,upddate"},
    {"badwords", "CREATE TABLE badwords( wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort))",
     "wort,anzahl,upddate"},
    {"goodmsgscnt", "CREATE TABLE goodmsgscnt(anzahl int)", "anzahl"},
    {"badmsgscnt", "CREATE TABLE badmsgscnt(anzahl int)", "anzahl"},
    {"wordsnot", "CREATE TABLE wordsnot( wort varchar(30), PRIMARY KEY (wort))", "wort"},
    {"wordsnotheader", "CREATE TABLE wordsnotheader( wort varchar(30), PRIMARY KEY (wort))", "wort"},
    {"goodcrc32", "CREATE TABLE goodcrc32( crc32 unsigned, upddate date, PRIMARY KEY (crc32))",
     "crc32,upddate"},
    {"badcrc32", "CREATE TABLE badcrc32( crc32 unsigned, upddate date, PRIMARY KEY (crc32))",
     "crc32,upddate"},
    {"dupecheck", "CREATE TABLE dupecheck( crc64 text, eda text, PRIMARY KEY (crc64))", "crc64,eda"},
    {"version", "CREATE TABLE version( major int, minor int)", "major,minor"},
};

const int32_t cSpamDB::kDefaultBusyTimeoutSec = cSQLiteDB::kDefaultBusyTimeoutSec;

const cSpamDB::Statements::Def cSpamDB::Statements::kDefs[kCount] = {
    {"SELECT rowid, Anzahl FROM goodwords WHERE wort = ?;", &Statements::goodLookup},
    {"SELECT rowid, Anzahl FROM badwords WHERE wort = ?;", &Statements::badLookup},
    {"SELECT anzahl FROM goodwords WHERE wort = ?;", &Statements::goodCount},
    {"SELECT anzahl FROM badwords WHERE wort = ?;", &Statements::badCount},
    {"SELECT crc64 FROM dupecheck WHERE crc64 = ?;", &Statements::dupeCheck},
    {"UPDATE goodwords SET anzahl = ?, upddate = ? WHERE rowid = ?;", &Statements::goodUpdate},
    {"UPDATE badwords SET anzahl = ?, upddate = ? WHERE rowid = ?;", &Statements::badUpdate},
    {"INSERT INTO goodwords VALUES(?, ?, ?);", &Statements::goodInsert},
    {"INSERT INTO badwords VALUES(?, ?, ?);", &Statements::badInsert},
    {"DELETE FROM goodwords WHERE rowid = ?;", &Statements::goodDelete},
    {"DELETE FROM badwords WHERE rowid = ?;", &Statements::badDelete},
    {"INSERT INTO dupecheck VALUES(?,?);", &Statements::dupeInsert},
};

namespace {

// The index of our table named `name` (names compare without regard to
// case, as the library treats them), or -1.
int OwnTableIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < cSpamDB::kTableCount; ++i)
    if (sqlite3_stricmp(name, cSpamDB::kTables[i].name) == 0) return i;
  return -1;
}

}  // namespace

cSpamDB::cSpamDB()
    : m_db(std::make_unique<cSQLiteDB>()),
      m_vms(std::make_unique<Statements>()),
      m_wordCounts(std::make_unique<cWordCounts>(kDefaultCachedWords)) {}

cSpamDB::~cSpamDB() { Close(); }

const char* cSpamDB::LibraryVersion() { return sqlite3_libversion(); }

// ---------------------------------------------------------------------------
// Connection and schema

void cSpamDB::Close() {
  CloseVMs();
  m_db->Close();
  m_wordCounts->Clear();
}

bool cSpamDB::IsOpen() const { return m_db->IsOpen(); }
const char* cSpamDB::FileName() const { return m_db->FileName(); }
void cSpamDB::SetBusyTimeout(int32_t seconds) { m_db->SetBusyTimeout(seconds); }
bool cSpamDB::InTransaction() const { return m_db->InTransaction(); }
int32_t cSpamDB::Changes() const { return m_db->Changes(); }

int cSpamDB::Open(const char* fileName, int32_t cacheSize, std::string& err, TraceCallback trace,
                  void* traceCtx) {
  Close();
  // The store's tracer gets the timing lines with its context as well.
  m_db->SetTimingContext(traceCtx);
  int rc = m_db->Open(fileName, cacheSize, err, trace, traceCtx);
  if (rc != 0) return rc;

  // Only a file that is ours, or empty, may be written from here on.
  rc = CheckOwnSchema(err);
  bool walOn = false;
  if (rc == 0) rc = m_db->UseWal(walOn, err);
  if (rc == 0) rc = CompleteSchemaOnce(err);
  if (rc != 0) Close();
  return rc;
}

int cSpamDB::CompleteSchemaOnce(std::string& err) {
  // Look first without the write lock: a complete schema, the normal case,
  // must not wait for a run that is writing.  What is missing is added
  // under the write lock, after looking again, so that two runs starting
  // on a new file do not both create it.
  bool missing = false;
  std::vector<std::string> done;
  int rc = CompleteSchema(false, missing, done, err);
  if (rc != 0 || !missing) return rc;

  cTransaction tx(*this);
  rc = tx.Begin(true, err);
  if (rc != 0) {
    LogPrintf(stderr, "BeginWork failed: %s\n", err.c_str());
    return rc;
  }
  rc = CompleteSchema(true, missing, done, err);
  if (rc == 0) {
    rc = tx.Commit(err);
    if (rc != 0) LogPrintf(stderr, "CommitWork failed:%s\n", err.c_str());
  }
  if (rc != 0 && tx.IsOpen()) {
    std::string e;
    if (tx.RollBack(e) != 0) LogPrintf(stderr, "RollBack failed:%s\n", e.c_str());
  }
  if (rc != 0) return rc;
  // Said once the additions are committed, so that no line claims a table
  // that a failure took back.
  for (const std::string& line : done) LogPrintf(stdout, "%s\n", line.c_str());
  return 0;
}

int cSpamDB::CheckOwnSchema(std::string& err) {
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryLogged("SELECT type, name, tbl_name FROM sqlite_master;", rs, err);
  if (rc != 0) return rc;
  int ownTables = 0;
  int foreign = 0;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    const char* type = nullptr;
    const char* name = nullptr;
    const char* table = nullptr;
    rs->Field(0, type);
    rs->Field(1, name);
    rs->Field(2, table);
    const int own = OwnTableIndex(name);
    if (own < 0) {
      // Indexes and triggers on our tables are ours; the library's own
      // tables belong to no one.
      if (OwnTableIndex(table) < 0 && sqlite3_strnicmp(name ? name : "", "sqlite_", 7) != 0)
        ++foreign;
      continue;
    }
    bool same = false;
    if (type && std::strcmp(type, "table") == 0) {
      rc = HasOwnColumns(kTables[own], same, err);
      if (rc != 0) return rc;
    }
    if (!same) {
      LogPrintf(stderr,
                "Die Datei <%s> ist keine Spamdatenbank: <%s> hat dort nicht die Spalten der "
                "Spamdatenbank. Die Datei bleibt unveraendert\n",
                FileName(), name);
      err = "keine Spamdatenbank";
      return SQLITE_NOTADB;
    }
    ++ownTables;
  }
  if (ownTables == 0 && foreign > 0) {
    LogPrintf(stderr,
              "Die Datei <%s> ist keine Spamdatenbank: sie enthaelt nur Tabellen einer anderen "
              "Anwendung. Die Datei bleibt unveraendert\n",
              FileName());
    err = "keine Spamdatenbank";
    return SQLITE_NOTADB;
  }
  return 0;
}

int cSpamDB::HasOwnColumns(const TableDef& def, bool& same, std::string& err) {
  same = false;
  char sql[64];
  std::snprintf(sql, sizeof sql, "PRAGMA table_info(%s);", def.name);
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryLogged(sql, rs, err);
  if (rc != 0) return rc;
  // table_info: one row per column, its name in field 1.
  std::string found;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    const char* column = nullptr;
    rs->Field(1, column);
    if (!found.empty()) found += ',';
    found += column ? column : "";
  }
  same = sqlite3_stricmp(found.c_str(), def.columns) == 0;
  return 0;
}

int cSpamDB::CompleteSchema(bool create, bool& missing, std::vector<std::string>& done,
                            std::string& err) {
  missing = false;
  done.clear();
  for (const TableDef& t : kTables) {
    bool exists = false;
    int rc = m_db->TableExist(t.name, exists, err);
    if (rc != 0) {
      LogPrintf(stderr, "TableExist failed for Table <%s>: %s\n", t.name, err.c_str());
      return rc;
    }
    if (exists) continue;
    missing = true;
    if (!create) continue;
    rc = m_db->Exec(t.create, err);
    if (rc != 0) {
      LogPrintf(stderr, "sqlite_exec failed for <%s>\n%s\n", t.create, err.c_str());
      return rc;
    }
    done.push_back(std::string("Table ") + t.name + " created");
  }
  // Rows can be counted only in tables that exist; the pass that creates
  // the missing tables looks at the rows as well.
  if (missing && !create) return 0;

  int rc = EnsureRow("SELECT COUNT(*) FROM goodmsgscnt", "INSERT INTO goodmsgscnt VALUES(0)",
                     "goodmsgscnt", create, missing, done, err);
  if (rc == 0)
    rc = EnsureRow("SELECT COUNT(*) FROM badmsgscnt", "INSERT INTO badmsgscnt VALUES(0)",
                   "badmsgscnt", create, missing, done, err);
  if (rc == 0)
    rc = EnsureRow("SELECT COUNT(*) FROM version", "INSERT INTO version VALUES(0,91)", "version",
                   create, missing, done, err);
  return rc;
}

// Inserts `insertSql` when `countSql` gives no row count above 0 (only
// notes that it is missing without `create`).
int cSpamDB::EnsureRow(const char* countSql, const char* insertSql, const char* table,
                       bool create, bool& missing, std::vector<std::string>& done,
                       std::string& err) {
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryLogged(countSql, rs, err);
  if (rc != 0) return rc;
  const char* value = nullptr;
  if (rs->Field(0, value) == 0 && SqlToInt(value) != 0) return 0;
  missing = true;
  if (!create) return 0;
  rc = m_db->Exec(insertSql, err);
  if (rc != 0) {
    LogPrintf(stderr, "sqlite_exec failed for <%s>\n%s\n", insertSql, err.c_str());
    return rc;
  }
  done.push_back(std::string("Table ") + table + " filled");
  return 0;
}

// ---------------------------------------------------------------------------
// Prepared statements

int cSpamDB::OpenVMs(std::string& err) {
  for (const Statements::Def& def : Statements::kDefs) {
    std::unique_ptr<cSQLiteVM>& slot = (*m_vms).*def.slot;
    // The statement stays in its slot when it fails to compile; it then
    // refuses every bind.
    slot = std::make_unique<cSQLiteVM>(m_db.get());
    int rc = slot->Compile(def.sql, err);
    if (rc != 0) {
      LogPrintf(stderr, "OpenVM failed: %s\n", err.c_str());
      return rc;
    }
  }
  return 0;
}

void cSpamDB::CloseVMs() {
  // Destroying a statement finalises it.
  for (const Statements::Def& def : Statements::kDefs) ((*m_vms).*def.slot).reset();
}

// ---------------------------------------------------------------------------
// Counts and lookups

int cSpamDB::QueryLogged(const char* sql, std::unique_ptr<cSQLiteRS>& rs, std::string& err) {
  int rc = m_db->RSOpen(sql, rs, err);
  if (rc != 0) LogPrintf(stderr, "RSOpen failed for <%s>\n%s\n", sql, err.c_str());
  return rc;
}

int cSpamDB::CountQuery(const char* sql, int32_t& count, std::string& err) {
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryLogged(sql, rs, err);
  if (rc != 0) return rc;
  const char* value = nullptr;
  count = 0;
  if (rs->Field(0, value) == 0) count = SqlToInt(value);
  return 0;
}

int cSpamDB::CntGoodWords(int32_t& count, std::string& err) {
  return CountQuery("SELECT COUNT(*) FROM goodwords;", count, err);
}
int cSpamDB::CntBadWords(int32_t& count, std::string& err) {
  return CountQuery("SELECT COUNT(*) FROM badwords;", count, err);
}
int cSpamDB::CntGoodMsgs(int32_t& count, std::string& err) {
  return CountQuery("SELECT anzahl FROM goodmsgscnt;", count, err);
}
int cSpamDB::CntBadMsgs(int32_t& count, std::string& err) {
  return CountQuery("SELECT anzahl FROM badmsgscnt;", count, err);
}

int cSpamDB::FindGoodWord(const char* word, int32_t& count, std::string& err) {
  return WordCounts(word, &count, nullptr, err);
}
int cSpamDB::FindBadWord(const char* word, int32_t& count, std::string& err) {
  return WordCounts(word, nullptr, &count, err);
}

int cSpamDB::FindWordCounts(const char* word, int32_t& good, int32_t& bad, std::string& err) {
  return WordCounts(word, &good, &bad, err);
}

int cSpamDB::LookupWordCounts(const char* word, int32_t& good, int32_t& bad, std::string& err) {
  return WordCounts(word, &good, &bad, err);
}

int cSpamDB::LookupWordCounts(const char* const* words, size_t n, int32_t* good, int32_t* bad,
                              std::string& err) {
  // A message has a few hundred distinct words and the word counts many
  // thousands: most look-ups wait for memory, first for the slot, then for
  // the record it leads to.  Hashing all words first and fetching ahead
  // lets those waits overlap.
  constexpr size_t kSlotAhead = 8;
  constexpr size_t kRecordAhead = 4;
  m_lookupHashes.resize(n);
  for (size_t i = 0; i < n; ++i) m_lookupHashes[i] = cWordCounts::Hash(words[i]);
  for (size_t i = 0; i < n; ++i) {
    if (i + kSlotAhead < n) m_wordCounts->PrefetchSlot(m_lookupHashes[i + kSlotAhead]);
    if (i + kRecordAhead < n) m_wordCounts->PrefetchRecord(m_lookupHashes[i + kRecordAhead]);
    const int rc = WordCounts(words[i], m_lookupHashes[i], &good[i], &bad[i], err);
    if (rc != 0) return rc;
  }
  return 0;
}

void cSpamDB::ForgetWordCounts() { m_wordCounts->KeepDirtyOnly(); }

void cSpamDB::SetCachedWordsLimit(size_t maxWords) {
  m_wordCounts->SetMaxWords(maxWords);
  m_wordCounts->KeepDirtyOnly();
}

size_t cSpamDB::CachedWords() const { return m_wordCounts->size(); }

// ---------------------------------------------------------------------------
// Transactions

int cSpamDB::BeginWork(bool forWriting, std::string& err) {
  // Counts read before may be stale by now; changes are never pending
  // outside a transaction.
  m_wordCounts->Clear();
  return m_db->BeginWork(err, forWriting);
}

int cSpamDB::CommitWork(std::string& err) {
  // The buffer's word rows go in with the transaction.  A failure leaves it
  // open for the caller's rollback.
  int rc = WriteChangedWords(err);
  if (rc != 0) return rc;
  rc = m_db->CommitWork(err);
  // Another program may write between this transaction and the next.
  if (rc == 0) m_wordCounts->Clear();
  return rc;
}

int cSpamDB::RollBack(std::string& err) {
  // Counts read and changed inside the transaction are gone with it.
  m_wordCounts->Clear();
  return m_db->RollBack(err);
}

cTransaction::~cTransaction() {
  if (!IsOpen()) return;
  std::string err;
  m_db.RollBack(err);
}

int cTransaction::Begin(bool forWriting, std::string& err) {
  int rc = m_db.BeginWork(forWriting, err);
  m_begun = rc == 0;
  return rc;
}

int cTransaction::Commit(std::string& err) {
  int rc = m_db.CommitWork(err);
  // A commit that found the file locked keeps the transaction open.
  if (rc == 0) m_begun = false;
  return rc;
}

int cTransaction::RollBack(std::string& err) {
  m_begun = false;
  return m_db.RollBack(err);
}

bool cTransaction::IsOpen() const { return m_begun && m_db.InTransaction(); }
