// Database maintenance: word reorganisation, status counts, pre-read of the
// database file and the dump of all tables.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/cfile.h"
#include "base/log.h"
#include "base/zdate.h"
#include "config/parms.h"
#include "platform/platform.h"
#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/sqlquote.h"
#include "spamdb/wordcounts.h"

namespace {

// Page count that DbCachePages returns when parms.dbpages is -1; any other value of dbpages,
// including 0, is passed through unchanged.
constexpr int32_t kDefaultCachePages = 2000;
// The pre-read uses one block size for the stream buffer and the reads.
constexpr size_t kPreReadBlock = 2048;

// The reorganisation statements; their texts (unfilled) also name them in
// the failure message.
const char kReorgGood[] =
    "DELETE FROM  goodwords WHERE upddate < '%s' AND anzahl = 1 AND wort NOT IN "
    "(SELECT wort FROM badwords );";
// The same statement with the tables swapped. It runs after kReorgGood, so its NOT IN subquery
// sees goodwords with the good deletions already made.
const char kReorgBad[] =
    "DELETE FROM  badwords WHERE upddate < '%s' AND anzahl = 1 AND wort NOT IN "
    "(SELECT wort FROM goodwords );";
const char kVacuum[] = "VACUUM;";

// Case-sensitive exact match. Only these two tables get DumpTables' own ordered SELECT; every
// other table goes to the access layer's DumpTable.
bool IsWordTable(const char* table) {
  return std::strcmp(table, "goodwords") == 0 || std::strcmp(table, "badwords") == 0;
}

}  // namespace

// ---- cSpamDB: reorganisation and dump ----

int cSpamDB::WordsReorg(const char* cutoff, uint32_t vacuumThreshold, uint32_t& goodDeleted,
                        uint32_t& badDeleted, std::string& err) {
  // Both counts start at 0, so on an early failure the caller sees only the counts of the
  // statements that finished.
  goodDeleted = 0;
  badDeleted = 0;
  // The rows must be in the database before they are judged, and whatever
  // is deleted, remembered counts may be stale afterwards.
  int rc = WriteChangedWords(err);
  if (rc != 0) return rc;
  // Runs only after a successful write. A failed write returns above and leaves the remembered
  // counts as they were.
  m_wordCounts->Clear();
  // Reports a failed statement and hands its code back.
  auto fail = [&](const char* stmt, int rc) {
    // The message names the unfilled statement text, not the one with the cut-off filled in.
    LogPrintf(stderr, "ExecPrintf failed for %s\n%s\n", stmt, err.c_str());
    return rc;
  };

  // A word counted once in both tables with an old date survives both deletes. The good delete
  // skips it because it is in badwords, and the bad delete skips it because it is still in
  // goodwords.
  rc = m_db->Exec(FillQuoted(kReorgGood, cutoff).c_str(), err);
  if (rc != 0) return fail(kReorgGood, rc);
  // Read before the next Exec, so it counts the goodwords delete only.
  goodDeleted = static_cast<uint32_t>(Changes());

  rc = m_db->Exec(FillQuoted(kReorgBad, cutoff).c_str(), err);
  if (rc != 0) return fail(kReorgBad, rc);
  badDeleted = static_cast<uint32_t>(Changes());

  // Only the good words decide: they are the bulk of a trained database.
  // 64-bit so that doubling cannot wrap.
  if (2 * static_cast<uint64_t>(goodDeleted) >= vacuumThreshold) {
    // Example: with vacuumThreshold 1000, 500 deleted good words give 1000 and the file is
    // compacted, while 499 do not. A threshold of 0 compacts on every call.
    rc = m_db->Exec(kVacuum, err);
    if (rc != 0) return fail(kVacuum, rc);
  }
  return 0;
}

int cSpamDB::DumpTables(FILE* out, char sep) {
  // Tables are dumped in kTables order. The first failure stops the dump, so later tables are not
  // written.
  for (const TableDef& t : kTables) {
    if (!IsWordTable(t.name)) {
      // DumpTable has written its own message.
      int rc = m_db->DumpTable(t.name, out, sep);
      if (rc != 0) return rc;
      continue;
    }
    char sql[96];
    // Word tables are ordered by count, then by word.
    std::snprintf(sql, sizeof sql, "SELECT * FROM %s ORDER BY %s, %s;", t.name, "anzahl", "wort");
    std::unique_ptr<cSQLiteRS> rs;
    std::string e;
    int rc = m_db->RSOpen(sql, rs, e);
    if (rc != 0) {
      LogPrintf(stderr, "Fehler bei <%s>\nrc: %d\n", e.c_str(), rc);
      return rc;
    }
    std::fprintf(out, "--- Dump table %s ----\n", t.name);
    rs->DumpRS(out, sep);
  }
  return 0;
}

// ---- Run steps ----

bool DbWordsReorg(cSpamDB& db, int32_t days, uint32_t vacuumThreshold, uint32_t& goodDeleted,
                  uint32_t& badDeleted) {
  char cutoff[kDayStampLen + 1];
  // The day stamp is computed once and used for both statements.
  CutOffDayStamp(days, cutoff);
  const int64_t start = plat::ClockMs();
  std::string err;
  // On failure WordsReorg leaves its error text in err. That text is logged here, and the counts
  // keep whatever WordsReorg set.
  if (db.WordsReorg(cutoff, vacuumThreshold, goodDeleted, badDeleted, err) != 0) {
    LogPrintf(stderr, "Fehler beim Reorganisieren der Wortetabellen:\n%s\n", err.c_str());
    return false;
  }
  LogSeparator(nullptr);
  LogPrintf(nullptr, "DbWordsReorg: Words deleted. good: %u, bad: %u (Time: %ld hsec)\n",
            goodDeleted, badDeleted, plat::HsecSince(start));
  return true;
}

int DbStatus(cSpamDB& db, DbCounts& counts) {
  const int64_t start = plat::ClockMs();
  struct Query {
    int (cSpamDB::*count)(int32_t&, std::string&);
    int32_t* target;
    const char* failure;
  };
  // Each entry pairs a counting member with the DbCounts field it fills. The queries run in this
  // order, and the first failure returns its code. Fields filled before the failure keep their new
  // values, and later fields are untouched.
  const Query queries[] = {
      {&cSpamDB::CntGoodMsgs, &counts.GoodMsgs, "Fehler bei oDB.CntGoodMsgs(): %s\n"},
      {&cSpamDB::CntBadMsgs, &counts.BadMsgs, "Fehler bei oDB.CntBadMsgs(): %s\n"},
      {&cSpamDB::CntGoodWords, &counts.GoodWords, "Fehler bei oDB.CntGoodWords(): %s\n"},
      {&cSpamDB::CntBadWords, &counts.BadWords, "Fehler bei oDB.CntBadWords(): %s\n"},
  };
  for (const Query& q : queries) {
    std::string err;
    int rc = (db.*q.count)(*q.target, err);
    if (rc != 0) {
      LogPrintf(stderr, q.failure, err.c_str());
      return rc;
    }
  }
  LogSeparator(nullptr);
  LogPrintf(nullptr, "Status Spam-DB: %s (Time: %ld hsec)\n", db.FileName(),
            plat::HsecSince(start));
  LogPrintf(nullptr, "GoodMsgs:       %6d\n", counts.GoodMsgs);
  LogPrintf(nullptr, "BadMsgs:        %6d\n", counts.BadMsgs);
  LogPrintf(nullptr, "GoodWords:      %6d\n", counts.GoodWords);
  LogPrintf(nullptr, "BadWords:       %6d\n", counts.BadWords);
  LogPrintf(nullptr, "WordsNot:       %6d\n", counts.WordsNot);
  LogPrintf(nullptr, "WordsNotHeader: %6d\n", counts.WordsNotHeader);
  LogSeparator(nullptr);
  return 0;
}

long PreReadRate(int64_t size, long hsec) {
  if (hsec == 0) return 0;
  // Truncated toward zero. Example: 1048576 bytes in 100 hsec gives 1048576 * 0.09765625 / 100 =
  // 1024 KB/sec.
  return static_cast<long>(static_cast<double>(size) * 0.09765625 / static_cast<double>(hsec));
}

bool DbPreRead(const char* dbname) {
  plat::FileStatus fs;
  // Checked first so that a missing file gets its own message, and so that the size needed for the
  // log line is known.
  if (!plat::Stat(dbname, fs)) {
    LogPrintf(stderr, "dbpreread: Die Datenbankdatei %s existiert nicht\n", dbname);
    return false;
  }
  const int64_t start = plat::ClockMs();
  cFile file;
  if (!file.Open(dbname, "rb", true, 0)) {
    const int en = errno;
    LogPrintf(stderr, "dbpreread: Die Datenbank <%s> konnte nicht geoeffnet werden\nerrno: %d: %s\n",
              dbname, en, plat::ErrorText(en));
    return false;
  }
  FILE* in = file.Stream();
  // A failed setvbuf only costs speed, so the pre-read goes on.
  if (std::setvbuf(in, nullptr, _IOFBF, kPreReadBlock) != 0)
    LogPrintf(nullptr, "dbpreread: setvbuf() failed, ignored\n");
  char block[kPreReadBlock];
  // The loop stops at the first short read, end of file or error. Its only purpose is reading; no
  // content is kept.
  while (std::fread(block, 1, sizeof block, in) == sizeof block && !std::feof(in) &&
         !std::ferror(in)) {
  }
  file.Close();

  const long hsec = plat::HsecSince(start);
  LogPrintf(nullptr, "dbpreread: Size %ld MB, Time: %ld hsec, %ld KB/sec\n",
            static_cast<long>(fs.size / 1048576), hsec, PreReadRate(fs.size, hsec));
  return true;
}

int32_t DbCachePages(const Parms& parms) {
  return parms.dbpages == -1 ? kDefaultCachePages : parms.dbpages;
}

int32_t DbBusyTimeout(const Parms& parms) {
  // Same rule as DbCachePages: only -1 selects the default.
  return parms.dbtimeout == -1 ? cSpamDB::kDefaultBusyTimeoutSec : parms.dbtimeout;
}

