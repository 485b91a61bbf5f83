// Duplicate detection: CRC-64 fingerprints and the table dupecheck.
#include "spamdb/dupe.h"

#include <sqlite3.h>

#include <array>
#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"
#include "base/log.h"
#include "base/zdate.h"
#include "spamdb/spamdb.h"
#include "spamdb/vmstep.h"
#include "zconnect/xpmsg.h"

namespace {

constexpr uint64_t kCrc64Poly = 0xD800000000000000ULL;

// Built on first use; a function-local static is initialised exactly once.
const std::array<uint64_t, 256>& Crc64Table() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      uint64_t v = static_cast<uint64_t>(i);
      for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ kCrc64Poly : v >> 1;
      t[i] = v;
    }
    return t;
  }();
  return table;
}

const StepTexts kDupeCheckTexts = {{"Fehler bei m_VMDupeCheck->BindParm(): "},
                                   "Fehler bei m_VMDupeCheck->NextRec(): ",
                                   "Fehler bei m_VMDupeCheck->Reset(): "};
// A failed step or reset of the insert is reported with the library's
// text alone.
const StepTexts kDupeInsertTexts = {
    {"Fehler bei BindParm(1): ", "Fehler bei BindParm(2): "}, "", ""};

}  // namespace

uint64_t Crc64(uint64_t crc, const void* data, std::size_t len) {
  if (len == 0) return crc;
  const auto& table = Crc64Table();
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < len; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

const char* Crc64Text(uint64_t crc) {
  static char text[17];
  std::snprintf(text, sizeof text, "%" PRIX64, crc);
  return text;
}

// ---- cSpamDB: the duplicate table ----

int cSpamDB::DupeLookup(const char* crc64, bool& found, std::string& err) {
  found = false;
  const char* const parms[] = {crc64};
  return StepOnce(
      m_VMDupeCheck, parms, 1, kDupeCheckTexts, [&](const cSQLiteVM&) { found = true; }, err);
}

int cSpamDB::DupeInsert(const char* crc64, const char* eda, std::string& err) {
  const char* const parms[] = {crc64, eda};
  return StepOnce(m_VMDupeInsert, parms, 2, kDupeInsertTexts, err);
}

int cSpamDB::DupeDelete(const char* cutoff, uint32_t& deleted, std::string& err) {
  deleted = 0;
  char* errmsg = nullptr;
  // %q doubles quotes; a day stamp has none, so the statement reads as
  // DELETE FROM  dupecheck WHERE eda < 'YYYYMMDD';
  int rc = ExecPrintf("DELETE FROM  dupecheck WHERE eda < '%q';", nullptr, nullptr, &errmsg, cutoff);
  if (rc != SQLITE_OK) {
    err = TakeErrText(errmsg);
    LogPrintf(stderr, "ExecPrintf failed:%s\n", err.c_str());
    return rc;
  }
  deleted = static_cast<uint32_t>(Changes());
  return SQLITE_OK;
}

// ---- Fingerprint test, store and reorganisation ----

bool LogHeaderTrace(const HeaderSnapshot& snap) {
  if (!LogPrintf(nullptr, "MID: %s\n", snap.MID.c_str())) return false;
  if (!LogPrintf(nullptr, "EDA: %s\n", snap.EDA.c_str())) return false;
  if (!LogPrintf(nullptr, "ABS: %s\n", snap.ABS.c_str())) return false;
  if (!LogPrintf(nullptr, "EMP: %s\n", snap.EMP.c_str())) return false;
  if (!LogPrintf(nullptr, "OEM: %s\n", snap.OEM.c_str())) return false;
  if (!LogPrintf(nullptr, "BET: %s\n", snap.BET.c_str())) return false;
  if (!snap.SPI.empty() && !LogPrintf(nullptr, "SPI: %s\n", snap.SPI.c_str())) return false;
  return true;
}

bool DupeTest(const cXPMsg& msg, cSpamDB& db, const HeaderSnapshot& snap, bool trace,
              bool& isDupe, std::string& crcText) {
  isDupe = false;

  uint64_t crc;
  if (!snap.MID.empty()) {
    crc = Crc64(0, snap.MID.data(), snap.MID.size());
    crc = Crc64(crc, snap.EDA.data(), snap.EDA.size());
  } else {
    crc = Crc64(0, snap.ABS.data(), snap.ABS.size());
    crc = Crc64(crc, snap.EMP.data(), snap.EMP.size());
    crc = Crc64(crc, msg.Body(), msg.BodyLen());
  }
  crcText = Crc64Text(crc);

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
  if (db.DupeDelete(cutoff, deleted, err) != SQLITE_OK) return false;
  const long hsec = plat::HsecSince(start);
  LogPrintf(nullptr, "DupeTabReorg: Records deleted: %u with EDA < %s (Time: %ld hsec)\n",
            deleted, cutoff, hsec);
  return true;
}
