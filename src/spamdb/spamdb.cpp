#include "spamdb/spamdb.h"

#include <cstdio>
#include <memory>

#include "classify/wordlist.h"
#include "report/log.h"
#include "spamdb/vmstep.h"

const cSpamDB::TableDef cSpamDB::kTables[cSpamDB::kTableCount] = {
    {"goodwords", "CREATE TABLE goodwords(wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort))"},
    {"badwords", "CREATE TABLE badwords( wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort))"},
    {"goodmsgscnt", "CREATE TABLE goodmsgscnt(anzahl int)"},
    {"badmsgscnt", "CREATE TABLE badmsgscnt(anzahl int)"},
    {"wordsnot", "CREATE TABLE wordsnot( wort varchar(30), PRIMARY KEY (wort))"},
    {"wordsnotheader", "CREATE TABLE wordsnotheader( wort varchar(30), PRIMARY KEY (wort))"},
    {"goodcrc32", "CREATE TABLE goodcrc32( crc32 unsigned, upddate date, PRIMARY KEY (crc32))"},
    {"badcrc32", "CREATE TABLE badcrc32( crc32 unsigned, upddate date, PRIMARY KEY (crc32))"},
    {"dupecheck", "CREATE TABLE dupecheck( crc64 text, eda text, PRIMARY KEY (crc64))"},
    {"version", "CREATE TABLE version( major int, minor int)"},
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

  for (const TableDef& t : kTables) {
    bool exists = false;
    rc = TableExist(t.name, exists, &e);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "TableExist failed for Table <%s>: %s\n", t.name, err.c_str());
      Close();
      return rc;
    }
    if (exists) continue;
    rc = Exec(t.create, &e);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "sqlite_exec failed for <%s>\n%s\n", t.create, err.c_str());
      Close();
      return rc;
    }
    LogPrintf(stdout, "Table %s created\n", t.name);
  }

  rc = EnsureRow("SELECT COUNT(*) FROM goodmsgscnt", "INSERT INTO goodmsgscnt VALUES(0)",
                 "goodmsgscnt", err);
  if (rc == 0)
    rc = EnsureRow("SELECT COUNT(*) FROM badmsgscnt", "INSERT INTO badmsgscnt VALUES(0)",
                   "badmsgscnt", err);
  if (rc == 0) {
    rc = GetTabInfos(m_tabInfos, &e);
    if (rc != 0) {
      err = TakeErrText(e);
      LogPrintf(stderr, "GetTabInfos failed: <%s> %s\n", FileName(), err.c_str());
    }
  }
  if (rc == 0)
    rc = EnsureRow("SELECT COUNT(*) FROM version", "INSERT INTO version VALUES(0,91)", "version", err);
  if (rc != 0) Close();
  return rc;
}

// Inserts `insertSql` when `countSql` gives no row count above 0.
int cSpamDB::EnsureRow(const char* countSql, const char* insertSql, const char* table,
                       std::string& err) {
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryLogged(countSql, rs, err);
  if (rc != 0) return rc;
  const char* value = nullptr;
  if (rs->Field(0, value) == 0 && SqlToInt(value) != 0) return 0;
  char* e = nullptr;
  rc = Exec(insertSql, &e);
  if (rc != 0) {
    err = TakeErrText(e);
    LogPrintf(stderr, "sqlite_exec failed for <%s>\n%s\n", insertSql, err.c_str());
    return rc;
  }
  LogPrintf(stdout, "Table %s filled\n", table);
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
    rc = BeginWork(&e);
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
    if (rc != 0) {
      int rrc = RollBack(&e);
      if (rrc != 0) LogPrintf(stderr, "RollBack failed:%s\n", TakeErrText(e).c_str());
    } else {
      rc = CommitWork(&e);
      if (rc != 0) {
        err = TakeErrText(e);
        LogPrintf(stderr, "CommitWork failed:%s\n", err.c_str());
      }
    }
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
