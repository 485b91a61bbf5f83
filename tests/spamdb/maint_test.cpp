// Word reorganisation, status counts and pre-read of the database file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/platform.h"
#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "support/testutil.h"
#include "support/trace.h"

namespace {

using testutil::ReadFile;

// Every text the store traces (SQL and timing lines).
testutil::TraceCollector g_traced;

bool Traced(const std::string& text) { return g_traced.Has(text); }

// 2024-03-15 12:00:00 UTC.
time_t FixedNoon() { return 1710504000; }

class MaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Cut-offs are computed from now, so a fixed UTC noon makes them exact.
    plat::SetNowSource(FixedNoon);
    g_traced.Clear();
    std::string err;
    testing::internal::CaptureStdout();
    const int rc = db.Open(dir.file("spam.db").c_str(), 100, err,
                           testutil::TraceCollector::Callback, &g_traced);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << err;
    ASSERT_TRUE(OpenLogFile(dir.file("veska.log").c_str()));
  }
  void TearDown() override {
    g_LogFile.Close();
    plat::SetNowSource(nullptr);
  }

  void Exec(const std::string& sql) {
    std::string e;
    ASSERT_EQ(db.Connection().Exec(sql.c_str(), e), 0) << e;
  }
  // Inserts `n` words "<prefix><i>" with count and date given as texts,
  // the way the word store binds them.
  void AddWords(const char* table, const std::string& prefix, int n, const char* count,
                const char* date) {
    // All inserts of one call run in a single transaction.
    Exec("BEGIN;");
    for (int i = 0; i < n; ++i)
      Exec(std::string("INSERT INTO ") + table + " VALUES('" + prefix + std::to_string(i) +
           "', '" + count + "', '" + date + "');");
    Exec("COMMIT;");
  }
  // Words returns a set, so the tests check membership only.
  std::set<std::string> Words(const char* table) {
    std::set<std::string> words;
    std::unique_ptr<cSQLiteRS> rs;
    std::string e;
    EXPECT_EQ(db.Connection().RSOpen((std::string("SELECT wort FROM ") + table + ";").c_str(), rs, e),
              0);
    for (; rs && !rs->IsEOF(); rs->MoveNext()) {
      const char* w = nullptr;
      rs->Field(0, w);
      words.insert(w);
    }
    return words;
  }
  std::string Log() {
    // The flush makes the file hold everything logged so far.
    std::fflush(LogStream());
    return ReadFile(dir.file("veska.log"));
  }

  testutil::TempDir dir;
  cSpamDB db;
};

// Cut-off 20240310: only words counted once, changed before that day and
// stored in one table only may go.
TEST_F(MaintTest, ReorganisationDeletesOnlyOldSingleWordsOfOneTable) {
  struct Row {
    const char* table;
    const char* word;
    const char* count;
    const char* date;
    bool kept;
  } rows[] = {
      {"goodwords", "ALTGUT", "1", "20240309", false},
      {"badwords", "ALTSCHLECHT", "1", "20240101", false},
      {"goodwords", "BEIDE", "1", "20230101", true},  // also a bad word
      {"badwords", "BEIDE", "1", "20230101", true},
      {"goodwords", "OFT", "2", "20230101", true},
      {"badwords", "NEGATIV", "-1", "20230101", true},
      {"goodwords", "STICHTAG", "1", "20240310", true},  // not before the cut-off
      {"badwords", "NEU", "1", "20240315", true},
      {"goodwords", "ZEHN", "10", "20230101", true},
      {"goodwords", "EINS9", "1", "20240309", false},
  };
  for (const Row& r : rows)
    Exec(std::string("INSERT INTO ") + r.table + " VALUES('" + r.word + "', '" + r.count + "', '" +
         r.date + "');");

  uint32_t good = 99, bad = 99;
  std::string err;
  // With cut-off 20240310, ALTGUT and EINS9 go from goodwords (2) and ALTSCHLECHT from badwords
  // (1). BEIDE is in both tables, OFT and NEGATIV do not count exactly 1, and STICHTAG and NEU are
  // not older than the cut-off.
  ASSERT_EQ(db.WordsReorg("20240310", 1000, good, bad, err), 0) << err;
  EXPECT_EQ(good, 2u);
  EXPECT_EQ(bad, 1u);
  for (const Row& r : rows)
    EXPECT_EQ(Words(r.table).count(r.word), r.kept ? 1u : 0u) << r.table << " " << r.word;
  // Two good deletions times two is 4, below the threshold of 1000.
  EXPECT_FALSE(Traced("VACUUM;"));
}

TEST_F(MaintTest, VacuumOnlyWhenTwiceTheGoodDeletionsReachTheThreshold) {
  struct Case {
    int good;
    int bad;
    bool vacuum;
  } cases[] = {
      {400, 900, false},  // 800 < 1000; the bad words do not count
      {499, 0, false},
      {500, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.good);
    Exec("DELETE FROM goodwords; DELETE FROM badwords;");
    AddWords("goodwords", "G", c.good, "1", "20240101");
    AddWords("badwords", "B", c.bad, "1", "20240101");
    // Clearing the trace means only this case's statements are checked.
    g_traced.Clear();
    uint32_t good = 0, bad = 0;
    std::string err;
    ASSERT_EQ(db.WordsReorg("20240310", 1000, good, bad, err), 0) << err;
    EXPECT_EQ(good, static_cast<uint32_t>(c.good));
    EXPECT_EQ(bad, static_cast<uint32_t>(c.bad));
    EXPECT_EQ(Traced("VACUUM;"), c.vacuum);
  }
}

TEST_F(MaintTest, RunStepUsesTheAgeInDaysAndLogsTheCounts) {
  // Now is 2024-03-15: an age of 3 keeps the words from 03-13 on, an age
  // of 1 those of today only.
  struct Case {
    int32_t days;
    uint32_t good;
    const char* cutoff;
  } cases[] = {{3, 1, "20240313"}, {1, 1, "20240315"}};
  AddWords("goodwords", "A", 1, "1", "20240312");
  AddWords("goodwords", "B", 1, "1", "20240314");
  AddWords("goodwords", "C", 1, "1", "20240315");
  const std::string sep = kSeparatorLine;
  for (const Case& c : cases) {
    g_traced.Clear();
    const size_t before = Log().size();
    uint32_t good = 99, bad = 99;
    // The cut-off is today minus days-1 days. Age 3 gives 20240313 and removes A, and age 1 gives
    // 20240315 and removes B. C stays.
    ASSERT_TRUE(DbWordsReorg(db, c.days, 1000, good, bad)) << c.days;
    EXPECT_EQ(good, c.good) << c.days;
    EXPECT_EQ(bad, 0u);
    // The statement is matched exactly as traced, including the double blank after FROM.
    EXPECT_TRUE(Traced(std::string("DELETE FROM  goodwords WHERE upddate < '") + c.cutoff +
                       "' AND anzahl = 1 AND wort NOT IN (SELECT wort FROM badwords );"));
    const std::string log = Log().substr(before);
    EXPECT_EQ(log.rfind(sep + "DbWordsReorg: Words deleted. good: 1, bad: 0 (Time: ", 0), 0u)
        << log;
  }
  EXPECT_EQ(Words("goodwords"), std::set<std::string>{"C0"});
}

TEST_F(MaintTest, FailingStatementKeepsEarlierCountsAndIsReported) {
  AddWords("goodwords", "G", 2, "1", "20240101");
  AddWords("badwords", "B", 1, "1", "20240101");
  // The trigger aborts every delete from badwords with "gesperrt". The goodwords step runs first
  // and succeeds.
  Exec("CREATE TRIGGER keep BEFORE DELETE ON badwords BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;");

  uint32_t good = 0, bad = 99;
  std::string err;
  testing::internal::CaptureStderr();
  EXPECT_NE(db.WordsReorg("20240310", 1000, good, bad, err), 0);
  std::string out = testing::internal::GetCapturedStderr();
  // The good count from the first statement survives, and bad comes back 0 rather than its preset
  // 99.
  EXPECT_EQ(good, 2u);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(err, "gesperrt");
  // stderr names the statement by its format text, followed by the database error.
  EXPECT_EQ(out,
            "ExecPrintf failed for DELETE FROM  badwords WHERE upddate < '%s' AND anzahl = 1 "
            "AND wort NOT IN (SELECT wort FROM goodwords );\ngesperrt\n");

  testing::internal::CaptureStderr();
  // DbWordsReorg reports the failure on stderr and in the log and returns false.
  EXPECT_FALSE(DbWordsReorg(db, 1, 1000, good, bad));
  out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Fehler beim Reorganisieren der Wortetabellen:\ngesperrt\n"),
            std::string::npos)
      << out;
  EXPECT_NE(Log().find("Fehler beim Reorganisieren der Wortetabellen:\ngesperrt\n"),
            std::string::npos);
}

TEST_F(MaintTest, StatusReadsTheFourCountsAndLogsTheBlock) {
  DbCounts counts;
  ASSERT_EQ(DbStatus(db, counts), 0);
  // A new database counts zero throughout.
  EXPECT_EQ(counts.GoodMsgs, 0);
  EXPECT_EQ(counts.BadWords, 0);

  AddWords("goodwords", "G", 3, "1", "20240101");
  AddWords("badwords", "B", 14, "2", "20240101");
  Exec("UPDATE goodmsgscnt SET anzahl = 7; UPDATE badmsgscnt SET anzahl = 12;");
  const size_t before = Log().size();
  counts.WordsNot = 5;  // not the status' business: left as the caller made it
  ASSERT_EQ(DbStatus(db, counts), 0);
  EXPECT_EQ(counts.GoodWords, 3);
  EXPECT_EQ(counts.BadWords, 14);
  EXPECT_EQ(counts.GoodMsgs, 7);
  EXPECT_EQ(counts.BadMsgs, 12);

  std::string log = Log().substr(before);
  const std::string sep = kSeparatorLine;
  const std::string head = sep + "Status Spam-DB: " + dir.file("spam.db") + " (Time: ";
  ASSERT_EQ(log.rfind(head, 0), 0u) << log;
  // The head line ends with a timing, so it is erased up to its newline and the rest is compared
  // exactly. The values are right-aligned to one column.
  log.erase(0, log.find('\n', head.size()) + 1);
  EXPECT_EQ(log,
            "GoodMsgs:            7\n"
            "BadMsgs:            12\n"
            "GoodWords:           3\n"
            "BadWords:           14\n"
            "WordsNot:            5\n"
            "WordsNotHeader:      0\n" +
                sep);
}

TEST_F(MaintTest, StatusStopsAtTheFirstFailingQuery) {
  struct Case {
    const char* drop;
    const char* message;
  } cases[] = {
      {"goodmsgscnt", "Fehler bei oDB.CntGoodMsgs(): no such table: goodmsgscnt\n"},
      {"badmsgscnt", "Fehler bei oDB.CntBadMsgs(): no such table: badmsgscnt\n"},
      {"goodwords", "Fehler bei oDB.CntGoodWords(): no such table: goodwords\n"},
      {"badwords", "Fehler bei oDB.CntBadWords(): no such table: badwords\n"},
  };
  for (const Case& c : cases) {
    // Each case puts the previously dropped table back first, so only one table is missing at a
    // time. The error shows which count query failed.
    Exec(std::string("DROP TABLE ") + c.drop + ";");
    DbCounts counts;
    testing::internal::CaptureStderr();
    EXPECT_NE(DbStatus(db, counts), 0) << c.drop;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Put the table back (empty) for the next case.
    for (const cSpamDB::TableDef& t : cSpamDB::kTables)
      if (std::string(t.name) == c.drop) Exec(t.create);
  }
  // No status block is logged when any query fails.
  EXPECT_EQ(Log().find("Status Spam-DB: "), std::string::npos);
}

TEST(PreReadRate, KilobytesPerSecondTruncated) {
  struct Case {
    int64_t size;
    long hsec;
    long rate;
  } cases[] = {
      {3 * 1048576, 0, 0},  // too fast to measure
      {3 * 1048576, 100, 3072},
      {3 * 1048576, 7, 43885},
      {1024, 1, 100},
      {1023, 100, 0},
  };
  // The rate is kilobytes per second from a time in hundredths of a second, truncated, and 0 when
  // the time is 0. For example, 3 MB is 3072 KB, and 3072 × 100 / 7 = 43885.7, which becomes
  // 43885.
  for (const Case& c : cases) EXPECT_EQ(PreReadRate(c.size, c.hsec), c.rate) << c.hsec;
}

class PreReadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenLogFile(dir.file("veska.log").c_str())); }
  void TearDown() override { g_LogFile.Close(); }
  std::string Log() {
    std::fflush(LogStream());
    return ReadFile(dir.file("veska.log"));
  }
  testutil::TempDir dir;
};

TEST_F(PreReadTest, MissingFileIsReportedAndIgnored) {
  testing::internal::CaptureStderr();
  // A missing file returns false, and the message goes to both stderr and the log.
  EXPECT_FALSE(DbPreRead(dir.file("fehlt.db").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string msg = "dbpreread: Die Datenbankdatei " + dir.file("fehlt.db") + " existiert nicht\n";
  EXPECT_EQ(err, msg);
  EXPECT_NE(Log().find(msg), std::string::npos);
}

TEST_F(PreReadTest, RealFileIsReadToItsEnd) {
  // 3 MB and a partial last block.
  testutil::WriteFile(dir.file("spam.db"), std::string(3 * 1048576 + 100, 'x'));
  EXPECT_TRUE(DbPreRead(dir.file("spam.db").c_str()));
  const std::string log = Log();
  const size_t at = log.find("dbpreread: Size 3 MB, Time: ");
  ASSERT_NE(at, std::string::npos) << log;
  long hsec = -1, rate = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "dbpreread: Size 3 MB, Time: %ld hsec, %ld KB/sec\n",
                        &hsec, &rate),
            2);
  // The logged rate matches PreReadRate for the full size and the logged time.
  EXPECT_EQ(rate, PreReadRate(3 * 1048576 + 100, hsec));
}

TEST_F(PreReadTest, UnreadableFileIsReportedWithItsErrorNumber) {
  // Permission bits do not stop root, so the open would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testutil::WriteFile(dir.file("spam.db"), "x");
  // Mode 0 removes every permission, so the open fails with errno 13.
  chmod(dir.file("spam.db").c_str(), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DbPreRead(dir.file("spam.db").c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "dbpreread: Die Datenbank <" + dir.file("spam.db") +
                     "> konnte nicht geoeffnet werden\nerrno: 13: Permission denied\n");
}

}  // namespace
