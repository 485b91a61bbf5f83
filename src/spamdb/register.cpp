// Registration of a message's words: InsertMsg and its steps.
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "base/log.h"
#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/statements.h"
#include "spamdb/vmstep.h"
#include "words/wordlist.h"

namespace {

// The tables and the direction of one registration mode.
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

int cSpamDB::InsertMsg(cWordList& words, const RegRequest& req, RegOutcome& out,
                       std::string& err) {
  out.skipped = false;
  out.updatedWords = 0;
  out.newWords = 0;
  out.oldCounts.assign(static_cast<size_t>(words.size()), 0);
  // Whatever happens below, remembered counts may be stale now.
  ForgetWordCounts();

  bool skip = false;
  int rc = CheckRegistered(req, skip, err);
  if (rc != 0) return rc;
  if (skip) {
    out.skipped = true;
    return 0;
  }
  rc = WriteWordCounts(words, req, out, err);
  if (rc == 0) rc = MoveMessageCounter(req, err);
  if (rc == 0) rc = RecordChecksum(req, err);
  return rc;
}

// With the check: whether the checksum table says there is nothing to do
// (a known message registered again, an unknown one deregistered).
int cSpamDB::CheckRegistered(const RegRequest& req, bool& skip, std::string& err) {
  skip = false;
  const ModeTargets tg = TargetsOf(req.mode);
  const Statements& vm = *m_vms;
  const bool prepared = tg.good ? vm.goodLookup && vm.goodUpdate && vm.goodInsert && vm.goodDelete
                                : vm.badLookup && vm.badUpdate && vm.badInsert && vm.badDelete;
  if (!prepared) {
    err = std::string("InsertMsg ohne vorbereitete Statements: ") + sqlite3_errstr(SQLITE_MISUSE);
    LogPrintf(stderr, "InsertMsg failed: %s\n", err.c_str());
    return SQLITE_MISUSE;
  }
  if (!req.checkCrc) return 0;
  char sql[96];
  std::snprintf(sql, sizeof sql, "SELECT * from %s WHERE crc32 = %lu", tg.crcTable,
                static_cast<unsigned long>(req.crc32));
  std::unique_ptr<cSQLiteRS> rs;
  int rc = QueryLogged(sql, rs, err);
  if (rc != 0) return rc;
  const bool known = !rs->IsEOF();
  skip = known != tg.dereg;
  return 0;
}

// Every word: look up its row and count, then insert, update or delete the
// row.  Stops at the first failure.
int cSpamDB::WriteWordCounts(cWordList& words, const RegRequest& req, RegOutcome& out,
                             std::string& err) {
  const ModeTargets tg = TargetsOf(req.mode);
  cSQLiteVM* lookup = (tg.good ? m_vms->goodLookup : m_vms->badLookup).get();
  cSQLiteVM* update = (tg.good ? m_vms->goodUpdate : m_vms->badUpdate).get();
  cSQLiteVM* insert = (tg.good ? m_vms->goodInsert : m_vms->badInsert).get();
  cSQLiteVM* remove = (tg.good ? m_vms->goodDelete : m_vms->badDelete).get();

  int rc = 0;
  const char* word = nullptr;
  int32_t n = 0;
  size_t idx = 0;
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
    if (idx < out.oldCounts.size()) out.oldCounts[idx] = count;

    // b. Write the new count.
    const long long newValue = static_cast<long long>(count) + static_cast<long long>(tg.sign) * n;
    char valueText[24];
    std::snprintf(valueText, sizeof valueText, "%lld", newValue);
    if (!stored) {
      const char* const parms[] = {word, valueText, req.date};
      rc = StepOnce(insert, parms, 3, kActionTexts, err);
      if (rc == 0) ++out.newWords;
    } else if (newValue == 0 && tg.dereg) {
      const char* const parms[] = {rowText};
      rc = StepOnce(remove, parms, 1, kActionTexts, err);
      if (rc == 0) ++out.newWords;
    } else {
      const char* const parms[] = {valueText, req.date, rowText};
      rc = StepOnce(update, parms, 3, kActionTexts, err);
      if (rc == 0) ++out.updatedWords;
    }
    if (rc != 0) LogPrintf(stderr, "ActionQuery failed:%s\n", err.c_str());
  }
  return rc;
}

int cSpamDB::MoveMessageCounter(const RegRequest& req, std::string& err) {
  const ModeTargets tg = TargetsOf(req.mode);
  int rc = m_db->ExecPrintf(err, nullptr, nullptr, "UPDATE %s SET anzahl = anzahl + %d",
                            tg.counterTable, tg.sign);
  if (rc != 0) LogPrintf(stderr, "Fehler beim Update Cnt-Tabelle:%s\n", err.c_str());
  return rc;
}

// With the check: a registration stores the checksum, a deregistration
// deletes it.
int cSpamDB::RecordChecksum(const RegRequest& req, std::string& err) {
  if (!req.checkCrc) return 0;
  const ModeTargets tg = TargetsOf(req.mode);
  const unsigned long crc = req.crc32;
  if (!tg.dereg) {
    // The date goes in as a bare number; it is always the day stamp.
    int rc = m_db->ExecPrintf(err, nullptr, nullptr, "INSERT INTO %s VALUES(%lu, %s)",
                              tg.crcTable, crc, req.date);
    if (rc != 0) LogPrintf(stderr, "Fehler beim Insert into CRC32-Tabelle:%s\n", err.c_str());
    return rc;
  }
  int rc = m_db->ExecPrintf(err, nullptr, nullptr, "DELETE FROM %s WHERE crc32 = %lu",
                            tg.crcTable, crc);
  if (rc != 0) LogPrintf(stderr, "Fehler beim Delete CRC32-Tabelle:%s\n", err.c_str());
  return rc;
}
