// Duplicate detection: the table dupecheck and the run steps over it.
#include <sqlite3.h>

#include <cstdio>

#include "base/log.h"
#include "base/zdate.h"
#include "platform/platform.h"
#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/sqlquote.h"
#include "spamdb/statements.h"
#include "spamdb/vmstep.h"
#include "zconnect/fingerprint.h"
#include "zconnect/snapshot.h"
#include "zconnect/xpmsg.h"

namespace {

// One bind text per statement parameter, then the texts for a failed step and a failed reset.
const StepTexts kDupeCheckTexts = {{"Fehler bei m_VMDupeCheck->BindParm(): "},
                                   "Fehler bei m_VMDupeCheck->NextRec(): ",
                                   "Fehler bei m_VMDupeCheck->Reset(): "};
// A failed step or reset of the insert is reported with the library's
// text alone.
const StepTexts kDupeInsertTexts = {
    {"Fehler bei BindParm(1): ", "Fehler bei BindParm(2): "}, "", ""};

}  // namespace

// ---- cSpamDB: the duplicate table ----

int cSpamDB::DupeLookup(const char* crc64, bool& found, std::string& err) {
  found = false;
  const char* const parms[] = {crc64};
  // Only a returned row runs the callback, so no row leaves `found` false.
  return StepOnce(
      m_vms->dupeCheck.get(), parms, 1, kDupeCheckTexts, [&](const cSQLiteVM&) { found = true; },
      err);
}

int cSpamDB::DupeInsert(const char* crc64, const char* eda, std::string& err) {
  const char* const parms[] = {crc64, eda};
  return StepOnce(m_vms->dupeInsert.get(), parms, 2, kDupeInsertTexts, err);
}

int cSpamDB::DupeDelete(const char* cutoff, uint32_t& deleted, std::string& err) {
  deleted = 0;
  // DELETE FROM  dupecheck WHERE eda < 'YYYYMMDD';
  std::string sql = "DELETE FROM  dupecheck WHERE eda < ";
  // The day stamp is quoted into the statement. Eight-digit YYYYMMDD text compares in day order,
  // so the string comparison removes every earlier day.
  AppendQuoted(sql, cutoff, '\'');
  sql += ';';
  int rc = m_db->Exec(sql.c_str(), err);
  if (rc != SQLITE_OK) {
    LogPrintf(stderr, "ExecPrintf failed:%s\n", err.c_str());
    return rc;
  }
  // `deleted` is set only after a successful delete and stays 0 otherwise.
  deleted = static_cast<uint32_t>(Changes());
  return SQLITE_OK;
}

// ---- Fingerprint test, store and reorganisation ----

bool DupeTest(const cXPMsg& msg, cSpamDB& db, const HeaderSnapshot& snap, bool trace,
              bool& isDupe, std::string& crcText) {
  isDupe = false;
  // The fingerprint is computed before the lookup, so `crcText` is set even when the lookup fails.
  crcText = MsgFingerprint(msg, snap);

  std::string err;
  if (db.DupeLookup(crcText.c_str(), isDupe, err) != SQLITE_OK) {
    LogPrintf(stderr, "Fehler beim Lesen der Dupetabelle: %s\n", err.c_str());
    return false;
  }

  if (isDupe && trace) {
    LogSeparator(nullptr);
    LogPrintf(nullptr, "DupeTest: IsDupe, MsgSize: %u\n", snap.size);
    LogHeaderTrace(snap);
    LogSeparator(nullptr);
  }
  return true;
}

bool StoreDupe(cSpamDB& db, const std::string& crcText, const std::string& eda) {
  // substr takes the first kDayStampLen characters; a shorter EDA value is stored whole.
  const std::string date = eda.substr(0, kDayStampLen);
  std::string err;  // the caller ends the buffer; the text is not shown
  return db.DupeInsert(crcText.c_str(), date.c_str(), err) == SQLITE_OK;
}

bool DupeTabReorg(cSpamDB& db, int32_t days, uint32_t& deleted) {
  deleted = 0;
  char cutoff[kDayStampLen + 1];
  CutOffDayStamp(days, cutoff);
  const int64_t start = plat::ClockMs();
  std::string err;
  // A failed delete has already been reported by DupeDelete, so this returns false without the
  // timing line.
  if (db.DupeDelete(cutoff, deleted, err) != SQLITE_OK) return false;
  // Elapsed time in hundredths of a second since `start`, covering only the delete.
  const long hsec = plat::HsecSince(start);
  LogPrintf(nullptr, "DupeTabReorg: Records deleted: %u with EDA < %s (Time: %ld hsec)\n",
            deleted, cutoff, hsec);
  return true;
}
