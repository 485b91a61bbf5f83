// Registration of a message's words: InsertMsg and its steps.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/log.h"
#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/statements.h"
#include "spamdb/vmstep.h"
#include "spamdb/wordcounts.h"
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

  // Without a transaction each statement stands alone, and anything may
  // have changed the rows since the last call: the call reads afresh, and
  // its words go to the database before the counter, as far as they got.
  const bool alone = !m_db->InTransaction();
  if (alone) m_wordCounts->KeepDirtyOnly();

  bool skip = false;
  int rc = CheckRegistered(req, skip, err);
  if (rc != 0) return rc;
  if (skip) {
    out.skipped = true;
    return 0;
  }
  rc = WriteWordCounts(words, req, out, err);
  if (alone) {
    std::string e;
    const int wrc = WriteChangedWords(rc == 0 ? err : e);
    if (rc == 0) rc = wrc;
    m_wordCounts->Clear();
  }
  if (rc == 0) rc = MoveMessageCounter(req, err);
  if (rc == 0) rc = RecordChecksum(req, err);
  if (rc == 0) rc = TrimWordCounts(err);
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

// Every word: its row as the transaction sees it (read the first time),
// then the row inserted, updated or deleted in the word counts.  Stops at
// the first failure.
int cSpamDB::WriteWordCounts(cWordList& words, const RegRequest& req, RegOutcome& out,
                             std::string& err) {
  const ModeTargets tg = TargetsOf(req.mode);
  const int table = tg.good ? cWordCounts::kGood : cWordCounts::kBad;
  cWordCounts& counts = *m_wordCounts;

  const char* word = nullptr;
  int32_t n = 0;
  size_t idx = 0;
  for (bool more = words.First(word, n); more; more = words.Next(word, n), ++idx) {
    const uint32_t entry = counts.Intern(word);
    int rc = KnownSide(entry, table, err);
    if (rc != 0) {
      LogPrintf(stderr, "InsertMsg failed: %s\n", err.c_str());
      return rc;
    }
    const cWordCounts::Side& side = counts.SideOf(entry, table);
    const int32_t count = side.Count();
    if (idx < out.oldCounts.size()) out.oldCounts[idx] = count;

    const long long newValue = static_cast<long long>(count) + static_cast<long long>(tg.sign) * n;
    if (!side.exists) {
      counts.Change(entry, table, true, newValue, req.date);
      ++out.newWords;
    } else if (newValue == 0 && tg.dereg) {
      counts.Change(entry, table, false, 0, req.date);
      ++out.newWords;
    } else {
      counts.Change(entry, table, true, newValue, req.date);
      ++out.updatedWords;
    }
  }
  return 0;
}

int cSpamDB::KnownSide(uint32_t entry, int table, std::string& err) {
  cWordCounts& counts = *m_wordCounts;
  cWordCounts::Side& side = counts.SideOf(entry, table);
  if (side.known) return 0;
  cSQLiteVM* lookup =
      (table == cWordCounts::kGood ? m_vms->goodLookup : m_vms->badLookup).get();
  bool stored = false;
  int64_t rowid = 0;
  int32_t count = 0;
  const char* const wordParm[] = {counts.Word(entry)};
  int rc = StepOnce(
      lookup, wordParm, 1, kLookupTexts,
      [&](const cSQLiteVM& row) {
        stored = true;
        // Row ids and counts are integers; reading them as numbers spares
        // the library making texts of them.
        if (!row.FieldInteger(0, rowid)) {
          const char* id = row.Field(0);
          rowid = id ? std::strtoll(id, nullptr, 10) : 0;
        }
        int64_t value = 0;
        count = row.FieldInteger(1, value) ? ClampToInt32(value) : SqlToInt(row.Field(1));
      },
      err);
  if (rc != 0) return rc;
  side.known = true;
  side.stored = side.exists = stored;
  side.rowid = rowid;
  side.value = count;
  return 0;
}

int cSpamDB::WordCounts(const char* word, int32_t* good, int32_t* bad, std::string& err) {
  return WordCounts(word, cWordCounts::Hash(word), good, bad, err);
}

int cSpamDB::WordCounts(const char* word, uint64_t hash, int32_t* good, int32_t* bad,
                        std::string& err) {
  if (good) *good = 0;
  if (bad) *bad = 0;
  const uint32_t entry = m_wordCounts->Intern(word, hash);
  int rc = 0;
  if (good && (rc = KnownSide(entry, cWordCounts::kGood, err)) == 0)
    *good = m_wordCounts->SideOf(entry, cWordCounts::kGood).Count();
  if (rc == 0 && bad && (rc = KnownSide(entry, cWordCounts::kBad, err)) == 0)
    *bad = m_wordCounts->SideOf(entry, cWordCounts::kBad).Count();
  if (rc != 0) return rc;
  return TrimWordCounts(err);
}

int cSpamDB::TrimWordCounts(std::string& err) {
  if (!m_wordCounts->Full()) return 0;
  int rc = WriteChangedWords(err);
  if (rc == 0) m_wordCounts->Clear();
  return rc;
}

// The changed rows of each table in a fixed order, so that the same run
// gives the same file: rows the database holds by row id, then the new
// rows in the order they were made.
int cSpamDB::WriteChangedWords(std::string& err) {
  cWordCounts& counts = *m_wordCounts;
  if (!counts.HasDirty()) return 0;
  struct Work {
    int table;
    bool fresh;
    int64_t key;
    uint32_t entry;
  };
  std::vector<Work> work;
  work.reserve(counts.Dirty().size());
  for (const cWordCounts::DirtySide& d : counts.Dirty()) {
    const cWordCounts::Side& s = counts.SideOf(d.entry, d.table);
    if (!s.dirty) continue;
    work.push_back(Work{d.table, !s.stored, s.stored ? s.rowid : s.order, d.entry});
  }
  std::sort(work.begin(), work.end(), [](const Work& a, const Work& b) {
    if (a.table != b.table) return a.table < b.table;
    if (a.fresh != b.fresh) return !a.fresh;
    return a.key < b.key;
  });

  for (const Work& w : work) {
    cWordCounts::Side& s = counts.SideOf(w.entry, w.table);
    if (!s.dirty) continue;  // listed twice
    const bool good = w.table == cWordCounts::kGood;
    char valueText[24];
    std::snprintf(valueText, sizeof valueText, "%lld", static_cast<long long>(s.value));
    char rowText[24];
    std::snprintf(rowText, sizeof rowText, "%lld", static_cast<long long>(s.rowid));
    const char* date = counts.Date(s.date);
    int rc = 0;
    int64_t rowid = s.rowid;
    if (!s.stored && s.exists) {
      const char* const parms[] = {counts.Word(w.entry), valueText, date};
      rc = StepOnce((good ? m_vms->goodInsert : m_vms->badInsert).get(), parms, 3, kActionTexts,
                    err);
      rowid = m_db->LastInsertRowid();
    } else if (s.stored && !s.exists) {
      const char* const parms[] = {rowText};
      rc = StepOnce((good ? m_vms->goodDelete : m_vms->badDelete).get(), parms, 1, kActionTexts,
                    err);
    } else if (s.stored) {
      const char* const parms[] = {valueText, date, rowText};
      rc = StepOnce((good ? m_vms->goodUpdate : m_vms->badUpdate).get(), parms, 3, kActionTexts,
                    err);
    }  // else a row made and deleted again by the transaction: nothing to do
    if (rc != 0) {
      LogPrintf(stderr, "ActionQuery failed:%s\n", err.c_str());
      return rc;
    }
    counts.Written(w.entry, w.table, rowid);
  }
  counts.DirtyDone();
  return 0;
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
