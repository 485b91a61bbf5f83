#include "spamdb/spamdb.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "words/wordlist.h"
#include "base/log.h"
#include "spamdb/vmstep.h"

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

namespace {

// The texts of the word lookups and of the word writes (insert, update,
// delete).
const StepTexts kLookupTexts = {
    {"Fehler bei VM->BindParm(): "}, "Fehler bei VM->NextRec(): ", "Fehler bei VM->Reset(): "};
const StepTexts kActionTexts = {{"Fehler bei VM->BindParm(1): ", "Fehler bei VM->BindParm(2): ",
                                  "Fehler bei VM->BindParm(3): "},
                                 "Fehler bei VM->NextRec(): ",
                                 "Fehler bei VM->Reset(): "};

// The tables and statements one registration mode works on.
struct ModeTargets {
  int sign;
  const char* counterTable;
  const char* crcTable;
  bool good;
  bool dereg;
};

ModeTargets TargetsOf(RegMode mode) {
  switch (mode) {
    case REG_GOOD: return {+1, "goodmsgscnt", "goodcrc32", true, false};
    case REG_BAD: return {+1, "badmsgscnt", "badcrc32", false, false};
    case DEREG_GOOD: return {-1, "goodmsgscnt", "goodcrc32", true, true};
    case DEREG_BAD: break;
  }
  return {-1, "badmsgscnt", "badcrc32", false, true};
}

}  // namespace

cSpamDB::cSpamDB() = default;

cSpamDB::~cSpamDB() { Close(); }

int cSpamDB::Close() {
  CloseVMs();
  cSQLiteDB::Close();
  return 0;
}

int cSpamDB::Open(const char* fileName, int32_t cacheSize, std::string& err,
                  TraceCallback trace, void* traceCtx) {
  Close();
  char* e = nullptr;
  int rc = cSQLiteDB::Open(fileName, cacheSize, &e, trace, traceCtx);
  if (rc != 0) {
    if (e) err = TakeErrText(e);
    return rc;
  }

  // Only a file that is ours, or empty, may be written from here on.
  rc = CheckOwnSchema(err);
  bool walOn = false;
  if (rc == 0) {
    rc = UseWal(walOn, &e);
    if (rc != 0) err = TakeErrText(e);
  }

  // Look first without the write lock: a complete schema, the normal case,
  // must not wait for a run that is writing.  What is missing is added
  // under the write lock, after looking again, so that two runs starting
  // on a new file do not both create it.
  bool missing = false;
  std::vector<std::string> done;
  if (rc == 0) rc = CompleteSchema(false, missing, done, err);
  if (rc == 0 && missing) {
    rc = BeginWork(&e, true);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "BeginWork failed: %s\n", err.c_str());
    } else {
      rc = CompleteSchema(true, missing, done, err);
      if (rc == 0) {
        rc = CommitWork(&e);
        if (rc != 0) {
          err = TakeErrText(e);
          LogPrintf(stderr, "CommitWork failed:%s\n", err.c_str());
        }
      }
      if (rc != 0 && InTransaction()) {
        if (RollBack(&e) != 0) LogPrintf(stderr, "RollBack failed:%s\n", TakeErrText(e).c_str());
      }
    }
  }
  if (rc != 0) {
    Close();
    return rc;
  }
  // Said once the additions are committed, so that no line claims a table
  // that a failure took back.
  for (const std::string& line : done) LogPrintf(stdout, "%s\n", line.c_str());
  return 0;
}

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
  char* e = nullptr;
  for (const TableDef& t : kTables) {
    bool exists = false;
    int rc = TableExist(t.name, exists, &e);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "TableExist failed for Table <%s>: %s\n", t.name, err.c_str());
      return rc;
    }
    if (exists) continue;
    missing = true;
    if (!create) continue;
    rc = Exec(t.create, &e);
    if (rc != 0) {
      err = TakeErrText(e);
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
  if (rc == 0) {
    rc = GetTabInfos(m_tabInfos, &e);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "GetTabInfos failed: <%s> %s\n", FileName(), err.c_str());
    }
  }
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
  char* e = nullptr;
  rc = Exec(insertSql, &e);
  if (rc != 0) {
    err = TakeErrText(e);
    LogPrintf(stderr, "sqlite_exec failed for <%s>\n%s\n", insertSql, err.c_str());
    return rc;
  }
  done.push_back(std::string("Table ") + table + " filled");
  return 0;
}

int cSpamDB::OpenVM(const char* sql, cSQLiteVM*& slot, std::string& err) {
  delete slot;
  slot = new cSQLiteVM(this);
  char* e = nullptr;
  int rc = slot->Compile(sql, &e);
  if (rc != 0) {
    err = TakeErrText(e);
    LogPrintf(stderr, "OpenVM failed: %s\n", err.c_str());
  }
  return rc;
}

const cSpamDB::VMDef cSpamDB::kVMs[cSpamDB::kVMCount] = {
    {"SELECT rowid, Anzahl FROM goodwords WHERE wort = ?;", &cSpamDB::m_VMGoodLookup},
    {"SELECT rowid, Anzahl FROM badwords WHERE wort = ?;", &cSpamDB::m_VMBadLookup},
    {"SELECT anzahl FROM goodwords WHERE wort = ?;", &cSpamDB::m_VMGoodCount},
    {"SELECT anzahl FROM badwords WHERE wort = ?;", &cSpamDB::m_VMBadCount},
    {"SELECT crc64 FROM dupecheck WHERE crc64 = ?;", &cSpamDB::m_VMDupeCheck},
    {"UPDATE goodwords SET anzahl = ?, upddate = ? WHERE rowid = ?;", &cSpamDB::m_VMGoodUpdate},
    {"UPDATE badwords SET anzahl = ?, upddate = ? WHERE rowid = ?;", &cSpamDB::m_VMBadUpdate},
    {"INSERT INTO goodwords VALUES(?, ?, ?);", &cSpamDB::m_VMGoodInsert},
    {"INSERT INTO badwords VALUES(?, ?, ?);", &cSpamDB::m_VMBadInsert},
    {"DELETE FROM goodwords WHERE rowid = ?;", &cSpamDB::m_VMGoodDelete},
    {"DELETE FROM badwords WHERE rowid = ?;", &cSpamDB::m_VMBadDelete},
    {"INSERT INTO dupecheck VALUES(?,?);", &cSpamDB::m_VMDupeInsert},
};

int cSpamDB::OpenVMs(std::string& err) {
  for (const VMDef& vm : kVMs) {
    int rc = OpenVM(vm.sql, this->*vm.slot, err);
    if (rc != 0) return rc;
  }
  return 0;
}

void cSpamDB::CloseVMs() {
  // Deleting a statement finalises it.
  for (const VMDef& vm : kVMs) {
    delete (this->*vm.slot);
    this->*vm.slot = nullptr;
  }
}

int cSpamDB::InsertMsg(cWordList& words, RegMode mode, const char* date, bool beginTrans,
                       bool checkCrc, uint32_t crc32, bool& skipped, uint32_t& updatedWords,
                       uint32_t& newWords, int32_t* oldCounts, std::string& err) {
  skipped = false;
  updatedWords = 0;
  newWords = 0;
  const ModeTargets tg = TargetsOf(mode);
  cSQLiteVM* lookup = tg.good ? m_VMGoodLookup : m_VMBadLookup;
  cSQLiteVM* update = tg.good ? m_VMGoodUpdate : m_VMBadUpdate;
  cSQLiteVM* insert = tg.good ? m_VMGoodInsert : m_VMBadInsert;
  cSQLiteVM* remove = tg.good ? m_VMGoodDelete : m_VMBadDelete;
  if (!lookup || !update || !insert || !remove) {
    err = std::string("InsertMsg ohne vorbereitete Statements: ") + sqlite3_errstr(SQLITE_MISUSE);
    LogPrintf(stderr, "InsertMsg failed: %s\n", err.c_str());
    return SQLITE_MISUSE;
  }
  char* e = nullptr;
  int rc = 0;

  if (checkCrc) {
    char sql[96];
    std::snprintf(sql, sizeof sql, "SELECT * from %s WHERE crc32 = %lu", tg.crcTable,
                  static_cast<unsigned long>(crc32));
    std::unique_ptr<cSQLiteRS> rs;
    rc = QueryLogged(sql, rs, err);
    if (rc != 0) return rc;
    const bool known = !rs->IsEOF();
    if (known != tg.dereg) {
      skipped = true;
      return 0;
    }
  }

  if (beginTrans) {
    rc = BeginWork(&e, true);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "BeginWork failed: %s\n", err.c_str());
      return rc;
    }
  }

  const char* word = nullptr;
  int32_t n = 0;
  int idx = 0;
  for (bool more = words.First(word, n); more && rc == 0; more = words.Next(word, n), ++idx) {
    // a. Look the word up: its row id and stored count.
    bool stored = false;
    char rowText[24];
    int32_t count = 0;
    const char* const wordParm[] = {word};
    rc = StepOnce(
        lookup, wordParm, 1, kLookupTexts,
        [&](const cSQLiteVM& row) {
          stored = true;
          const char* rowid = row.Field(0);
          std::snprintf(rowText, sizeof rowText, "%s", rowid ? rowid : "0");
          count = SqlToInt(row.Field(1));
        },
        err);
    if (rc != 0) {
      LogPrintf(stderr, "InsertMsg failed: %s\n", err.c_str());
      break;
    }
    if (oldCounts) oldCounts[idx] = count;

    // b. Write the new count.
    const long long newValue = static_cast<long long>(count) + static_cast<long long>(tg.sign) * n;
    char valueText[24];
    std::snprintf(valueText, sizeof valueText, "%lld", newValue);
    if (!stored) {
      const char* const parms[] = {word, valueText, date};
      rc = StepOnce(insert, parms, 3, kActionTexts, err);
      if (rc == 0) ++newWords;
    } else if (newValue == 0 && tg.dereg) {
      const char* const parms[] = {rowText};
      rc = StepOnce(remove, parms, 1, kActionTexts, err);
      if (rc == 0) ++newWords;
    } else {
      const char* const parms[] = {valueText, date, rowText};
      rc = StepOnce(update, parms, 3, kActionTexts, err);
      if (rc == 0) ++updatedWords;
    }
    if (rc != 0) LogPrintf(stderr, "ActionQuery failed:%s\n", err.c_str());
  }

  if (rc == 0) {
    rc = ExecPrintf("UPDATE %s SET anzahl = anzahl + %d", nullptr, nullptr, &e, tg.counterTable,
                    tg.sign);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "Fehler beim Update Cnt-Tabelle:%s\n", err.c_str());
    }
  }
  if (rc == 0 && checkCrc) {
    if (!tg.dereg) {
      // The date goes in as a bare number; it is always the day stamp.
      rc = ExecPrintf("INSERT INTO %s VALUES(%lu, %s)", nullptr, nullptr, &e, tg.crcTable,
                      static_cast<unsigned long>(crc32), date);
      if (rc != 0) {
        err = TakeErrText(e);
        LogPrintf(stderr, "Fehler beim Insert into CRC32-Tabelle:%s\n", err.c_str());
      }
    } else {
      rc = ExecPrintf("DELETE FROM %s WHERE crc32 = %lu", nullptr, nullptr, &e, tg.crcTable,
                      static_cast<unsigned long>(crc32));
      if (rc != 0) {
        err = TakeErrText(e);
        LogPrintf(stderr, "Fehler beim Delete CRC32-Tabelle:%s\n", err.c_str());
      }
    }
  }

  if (beginTrans) {
    if (rc == 0) {
      rc = CommitWork(&e);
      if (rc != 0) {
        err = TakeErrText(e);
        LogPrintf(stderr, "CommitWork failed:%s\n", err.c_str());
      }
    }
    // A failed commit may leave the transaction open as well.
    if (rc != 0 && InTransaction() && RollBack(&e) != 0)
      LogPrintf(stderr, "RollBack failed:%s\n", TakeErrText(e).c_str());
  }
  return rc;
}

int cSpamDB::QueryLogged(const char* sql, std::unique_ptr<cSQLiteRS>& rs, std::string& err) {
  char* e = nullptr;
  int rc = RSOpen(sql, rs, &e);
  if (rc != 0) {
    err = TakeErrText(e);
    LogPrintf(stderr, "RSOpen failed for <%s>\n%s\n", sql, err.c_str());
  }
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

int cSpamDB::FindWord(cSQLiteVM* vm, const char* word, int32_t& count, std::string& err) {
  count = 0;
  const char* const parms[] = {word};
  return StepOnce(
      vm, parms, 1, kLookupTexts, [&](const cSQLiteVM& row) { count = SqlToInt(row.Field(0)); },
      err);
}

int cSpamDB::FindGoodWord(const char* word, int32_t& count, std::string& err) {
  return FindWord(m_VMGoodCount, word, count, err);
}
int cSpamDB::FindBadWord(const char* word, int32_t& count, std::string& err) {
  return FindWord(m_VMBadCount, word, count, err);
}

int cSpamDB::FindWordCounts(const char* word, int32_t& good, int32_t& bad, std::string& err) {
  int rc = FindGoodWord(word, good, err);
  if (rc == 0) rc = FindBadWord(word, bad, err);
  return rc;
}
