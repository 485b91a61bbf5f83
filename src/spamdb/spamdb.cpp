#include "spamdb/spamdb.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "classify/wordlist.h"
#include "report/log.h"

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

// "<prefix><library text for rc>", the error text of a failed statement
// operation.
std::string CodeError(const char* prefix, int rc) {
  return std::string(prefix) + sqlite3_errstr(rc);
}

// Ends one step of `vm` whose NextRec gave `stepRc`: a row or the end is
// fine and the statement is reset for the next bind.  On failure `err`
// gets the prefixed text of the step or the reset; a failed step leaves
// the statement un-reset.
int EndStep(cSQLiteVM* vm, int stepRc, std::string& err) {
  if (stepRc != SQLITE_ROW && stepRc != SQLITE_DONE) {
    err = CodeError("Fehler bei VM->NextRec(): ", stepRc);
    return stepRc;
  }
  char* e = nullptr;
  int rc = vm->Reset(&e);
  if (rc != 0) err = "Fehler bei VM->Reset(): " + TakeErrText(e);
  return rc;
}

// Binds `word` as the only parameter of the lookup `vm`, steps once, hands
// the row (when there is one) to `onRow` and resets the statement.  On
// failure `err` gets the prefixed text of the failing operation.
template <typename OnRow>
int LookupWord(cSQLiteVM* vm, const char* word, OnRow onRow, std::string& err) {
  int rc = vm->BindParm(1, word);
  if (rc != 0) {
    err = CodeError("Fehler bei VM->BindParm(): ", rc);
    return rc;
  }
  rc = vm->NextRec();
  if (rc == SQLITE_ROW) onRow(*vm);
  return EndStep(vm, rc, err);
}

// The tables and statements one registration mode works on.
struct ModeTargets {
  int sign;
  const char* counterTable;
  const char* crcTable;
  bool dereg;
};

ModeTargets TargetsOf(RegMode mode) {
  switch (mode) {
    case REG_GOOD: return {+1, "goodmsgscnt", "goodcrc32", false};
    case REG_BAD: return {+1, "badmsgscnt", "badcrc32", false};
    case DEREG_GOOD: return {-1, "goodmsgscnt", "goodcrc32", true};
    case DEREG_BAD: break;
  }
  return {-1, "badmsgscnt", "badcrc32", true};
}

bool IsGood(RegMode mode) { return mode == REG_GOOD || mode == DEREG_GOOD; }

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

int cSpamDB::OpenVMs(std::string& err) {
  struct Stmt {
    const char* sql;
    cSQLiteVM*& slot;
  };
  const Stmt stmts[] = {
      {"SELECT rowid, Anzahl FROM goodwords WHERE wort = ?;", m_VMGoodLookup},
      {"SELECT rowid, Anzahl FROM badwords WHERE wort = ?;", m_VMBadLookup},
      {"SELECT anzahl FROM goodwords WHERE wort = ?;", m_VMGoodCount},
      {"SELECT anzahl FROM badwords WHERE wort = ?;", m_VMBadCount},
      {"SELECT crc64 FROM dupecheck WHERE crc64 = ?;", m_VMDupeCheck},
      {"UPDATE goodwords SET anzahl = ?, upddate = ? WHERE rowid = ?;", m_VMGoodUpdate},
      {"UPDATE badwords SET anzahl = ?, upddate = ? WHERE rowid = ?;", m_VMBadUpdate},
      {"INSERT INTO goodwords VALUES(?, ?, ?);", m_VMGoodInsert},
      {"INSERT INTO badwords VALUES(?, ?, ?);", m_VMBadInsert},
      {"DELETE FROM goodwords WHERE rowid = ?;", m_VMGoodDelete},
      {"DELETE FROM badwords WHERE rowid = ?;", m_VMBadDelete},
      {"INSERT INTO dupecheck VALUES(?,?);", m_VMDupeInsert},
  };
  for (const Stmt& s : stmts) {
    int rc = OpenVM(s.sql, s.slot, err);
    if (rc != 0) return rc;
  }
  return 0;
}

void cSpamDB::CloseVMs() {
  cSQLiteVM** slots[] = {&m_VMGoodCount,  &m_VMBadCount,   &m_VMDupeCheck,  &m_VMGoodLookup,
                         &m_VMBadLookup,  &m_VMGoodUpdate, &m_VMBadUpdate,  &m_VMGoodInsert,
                         &m_VMBadInsert,  &m_VMGoodDelete, &m_VMBadDelete,  &m_VMDupeInsert};
  for (cSQLiteVM** slot : slots) {
    if (!*slot) continue;
    (*slot)->Finalize();
    delete *slot;
    *slot = nullptr;
  }
}

namespace {

// Runs one write statement (insert, update or delete) with up to three
// text parameters: bind, step, reset.  On failure `err` gets the prefixed
// text; a bind or step failure leaves the statement un-reset.
int RunAction(cSQLiteVM* vm, const char* const* parms, int nParms, std::string& err) {
  static const char* const kBindPrefix[] = {"Fehler bei VM->BindParm(1): ",
                                            "Fehler bei VM->BindParm(2): ",
                                            "Fehler bei VM->BindParm(3): "};
  for (int i = 0; i < nParms; ++i) {
    int rc = vm->BindParm(i + 1, parms[i]);
    if (rc != 0) {
      err = CodeError(kBindPrefix[i], rc);
      return rc;
    }
  }
  return EndStep(vm, vm->NextRec(), err);
}

}  // namespace

int cSpamDB::InsertMsg(cWordList& words, RegMode mode, const char* date, bool beginTrans,
                       bool checkCrc, uint32_t crc32, bool& skipped, uint32_t& updatedWords,
                       uint32_t& newWords, int32_t* oldCounts, std::string& err) {
  skipped = false;
  updatedWords = 0;
  newWords = 0;
  const ModeTargets tg = TargetsOf(mode);
  const bool good = IsGood(mode);
  cSQLiteVM* lookup = good ? m_VMGoodLookup : m_VMBadLookup;
  cSQLiteVM* update = good ? m_VMGoodUpdate : m_VMBadUpdate;
  cSQLiteVM* insert = good ? m_VMGoodInsert : m_VMBadInsert;
  cSQLiteVM* remove = good ? m_VMGoodDelete : m_VMBadDelete;
  if (!lookup || !update || !insert || !remove) {
    err = CodeError("InsertMsg ohne vorbereitete Statements: ", SQLITE_MISUSE);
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
    long long rowid = 0;
    int32_t count = 0;
    rc = LookupWord(
        lookup, word,
        [&](const cSQLiteVM& row) {
          stored = true;
          rowid = std::strtoll(row.Field(0) ? row.Field(0) : "0", nullptr, 10);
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
    char rowText[24];
    std::snprintf(valueText, sizeof valueText, "%lld", newValue);
    std::snprintf(rowText, sizeof rowText, "%lld", rowid);
    if (!stored) {
      const char* parms[] = {word, valueText, date};
      rc = RunAction(insert, parms, 3, err);
      if (rc == 0) ++newWords;
    } else if (newValue == 0 && tg.dereg) {
      const char* parms[] = {rowText};
      rc = RunAction(remove, parms, 1, err);
      if (rc == 0) ++newWords;
    } else {
      const char* parms[] = {valueText, date, rowText};
      rc = RunAction(update, parms, 3, err);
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
  if (!vm) {
    err = CodeError("Fehler bei VM->BindParm(): ", SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  return LookupWord(
      vm, word, [&](const cSQLiteVM& row) { count = SqlToInt(row.Field(0)); }, err);
}

int cSpamDB::FindGoodWord(const char* word, int32_t& count, std::string& err) {
  return FindWord(m_VMGoodCount, word, count, err);
}
int cSpamDB::FindBadWord(const char* word, int32_t& count, std::string& err) {
  return FindWord(m_VMBadCount, word, count, err);
}
