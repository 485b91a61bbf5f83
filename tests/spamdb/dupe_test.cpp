// The duplicate table and the duplicate test of the message loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/platform.h"
#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "support/testutil.h"
#include "zconnect/fingerprint.h"
#include "zconnect/snapshot.h"
#include "zconnect/xpmsg.h"

namespace {

// A fresh spam database inside one open transaction with its statements.
class DupeDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(db.Open(dir.file("spam.db").c_str(), 100, err, nullptr, nullptr), 0) << err;
    Begin();
  }
  void TearDown() override {
    // Statements are closed before the transaction and database go. The clock source is reset so
    // that a fixed time cannot reach later tests.
    db.CloseVMs();
    plat::SetNowSource(nullptr);
  }
  void Begin() {
    tx = std::make_unique<cTransaction>(db);
    std::string err;
    ASSERT_EQ(tx->Begin(false, err), 0);
    // The prepared statements are opened only after the transaction has begun, and End closes them
    // before it commits or rolls back.
    ASSERT_EQ(db.OpenVMs(err), 0) << err;
  }
  // End followed by Begin lets a test cross from one buffer to the next, with the stored
  // fingerprints either committed or rolled back.
  void End(bool commit) {
    db.CloseVMs();
    std::string e;
    if (commit)
      ASSERT_EQ(tx->Commit(e), 0);
    else
      ASSERT_EQ(tx->RollBack(e), 0);
  }
  void Exec(const std::string& sql) {
    std::string e;
    ASSERT_EQ(db.Connection().Exec(sql.c_str(), e), 0) << e;
  }
  // All rows of dupecheck as "crc64|eda", ordered by eda.
  std::vector<std::string> Rows() {
    std::unique_ptr<cSQLiteRS> rs;
    std::string e;
    EXPECT_EQ(db.Connection().RSOpen("SELECT crc64, eda FROM dupecheck ORDER BY eda, crc64;", rs, e),
              0);
    std::vector<std::string> out;
    // rs stays null when RSOpen fails, and the loop then yields no rows.
    for (; rs && !rs->IsEOF(); rs->MoveNext()) {
      const char* a = nullptr;
      const char* b = nullptr;
      rs->Field(0, a);
      rs->Field(1, b);
      out.push_back(std::string(a ? a : "NULL") + "|" + (b ? b : "NULL"));
    }
    return out;
  }
  // Runs DupeTest for a message with the given snapshot values and body.
  bool Test(const HeaderSnapshot& snap, const char* body, bool& isDupe, std::string& crc) {
    // The message carries no headers. DupeTest takes the header values from the snapshot and only
    // the body from msg.
    msg.ReleaseHeaders();
    msg.SetBody(body);
    // Tracing is off here.
    return DupeTest(msg, db, snap, false, isDupe, crc);
  }

  testutil::TempDir dir;
  cSpamDB db;
  std::unique_ptr<cTransaction> tx;  // ended before the store closes
  cXPMsg msg;
};

HeaderSnapshot Snap(const char* mid, const char* eda, const char* abs = "a@b.de",
                    const char* emp = "/T/NEWS") {
  HeaderSnapshot s;
  s.MID = mid;
  s.EDA = eda;
  s.ABS = abs;
  s.EMP = emp;
  return s;
}

TEST_F(DupeDbTest, ArticleWithMidIsDuplicateWhateverItsBody) {
  bool dupe = true;
  std::string crc;
  HeaderSnapshot s = Snap("<1@x.de>", "20050327120000W+01");
  ASSERT_TRUE(Test(s, "erster Text", dupe, crc));
  EXPECT_FALSE(dupe);
  // When MID is set, the fingerprint covers MID then EDA and ignores the body.
  EXPECT_EQ(crc, "E34A17B8967015B8");  // MID then EDA
  ASSERT_TRUE(StoreDupe(db, crc, s.EDA));

  std::string crc2;
  ASSERT_TRUE(Test(s, "ganz anderer Text", dupe, crc2));
  EXPECT_TRUE(dupe);
  // The same fingerprint comes back for a different body.
  EXPECT_EQ(crc2, crc);

  // Another EDA is another article.
  ASSERT_TRUE(Test(Snap("<1@x.de>", "20050328120000W+01"), "erster Text", dupe, crc2));
  EXPECT_FALSE(dupe);
}

TEST_F(DupeDbTest, ArticleWithoutMidIsFingerprintedByAbsEmpAndBody) {
  HeaderSnapshot s = Snap("", "20050327120000W+01", "a@b.de", "/T/NEWS");
  bool dupe = true;
  std::string crc;
  ASSERT_TRUE(Test(s, "Text", dupe, crc));
  EXPECT_FALSE(dupe);
  const std::string all = "a@b.de/T/NEWSText";
  // Without a MID, the fingerprint is Crc64 from 0 over ABS, EMP and body joined without
  // separators, as printed by Crc64Text.
  EXPECT_EQ(crc, Crc64Text(Crc64(0, all.data(), all.size())));
  ASSERT_TRUE(StoreDupe(db, crc, s.EDA));

  struct Case {
    const char* abs;
    const char* emp;
    const char* body;
    bool dupe;
  } cases[] = {
      {"a@b.de", "/T/NEWS", "Text", true},
      {"a@b.de", "/T/NEWS", "Text!", false},
      {"c@b.de", "/T/NEWS", "Text", false},
      {"a@b.de", "/T/ANDERS", "Text", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Test(Snap("", "20050327120000W+01", c.abs, c.emp), c.body, dupe, crc));
    // Changing any one of the three inputs gives a new fingerprint.
    EXPECT_EQ(dupe, c.dupe) << c.abs << " " << c.emp << " " << c.body;
  }

  // An empty body adds nothing; all inputs empty give fingerprint 0.
  ASSERT_TRUE(Test(Snap("", "", "", ""), "", dupe, crc));
  EXPECT_EQ(crc, "0");
}

TEST_F(DupeDbTest, StoresTheDatePartOfEda) {
  struct Case {
    const char* crc;
    std::string eda;
    const char* stored;
  } cases[] = {
      {"A1", "20050327120000W+01", "20050327"},
      {"A2", "20050327123456", "20050327"},
      {"A3", "20050328", "20050328"},
      {"A4", "20051", "20051"},
      {"A5", "", ""},
  };
  // Only the first eight characters of EDA are stored. Shorter values are kept whole, and an empty
  // one is stored empty, so it sorts first.
  for (const Case& c : cases) ASSERT_TRUE(StoreDupe(db, c.crc, c.eda)) << c.crc;
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A5|", "A1|20050327", "A2|20050327", "A3|20050328",
                                              "A4|20051"}));
  // The key is unique: storing a fingerprint twice fails quietly.
  EXPECT_FALSE(StoreDupe(db, "A1", "20050401"));
}

TEST_F(DupeDbTest, SameArticleTwiceInOneBufferIsFoundTheSecondTime) {
  HeaderSnapshot s = Snap("<2@x.de>", "20050327");
  bool dupe = true;
  std::string crc;
  ASSERT_TRUE(Test(s, "x", dupe, crc));
  EXPECT_FALSE(dupe);
  // Inside the same transaction the new row is visible to the next lookup, which is why the second
  // copy in a buffer is caught.
  ASSERT_TRUE(StoreDupe(db, crc, s.EDA));
  ASSERT_TRUE(Test(s, "x", dupe, crc));
  EXPECT_TRUE(dupe);
}

TEST_F(DupeDbTest, RolledBackBufferLeavesNoFingerprints) {
  HeaderSnapshot s = Snap("<3@x.de>", "20050327");
  bool dupe = true;
  std::string crc;
  ASSERT_TRUE(Test(s, "x", dupe, crc));
  ASSERT_TRUE(StoreDupe(db, crc, s.EDA));
  // The rollback discards the stored fingerprint.
  End(false);
  Begin();
  ASSERT_TRUE(Test(s, "x", dupe, crc));
  EXPECT_FALSE(dupe);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(DupeDbTest, CommittedFingerprintsSurviveTheBuffer) {
  HeaderSnapshot s = Snap("<4@x.de>", "20050327");
  bool dupe = true;
  std::string crc;
  ASSERT_TRUE(Test(s, "x", dupe, crc));
  ASSERT_TRUE(StoreDupe(db, crc, s.EDA));
  // The commit keeps it for the next transaction.
  End(true);
  Begin();
  ASSERT_TRUE(Test(s, "x", dupe, crc));
  EXPECT_TRUE(dupe);
}

TEST_F(DupeDbTest, TraceWritesTheDuplicateToTheLog) {
  ASSERT_TRUE(OpenLogFile(dir.file("veska.log").c_str()));
  HeaderSnapshot s = Snap("<5@x.de>", "20050327", "a@b.de", "/T/NEWS");
  s.BET = "Hallo";
  s.OEM = "/T/NEWS";
  s.size = 321;
  bool dupe = false;
  std::string crc;
  msg.SetBody("x");
  // The first call finds nothing, so it writes no trace even with tracing on.
  ASSERT_TRUE(DupeTest(msg, db, s, true, dupe, crc));  // new: no trace
  ASSERT_TRUE(StoreDupe(db, crc, s.EDA));
  // The flush makes the measured size cover everything logged so far.
  std::fflush(LogStream());
  const size_t before = testutil::ReadFile(dir.file("veska.log")).size();
  // A duplicate with tracing off writes nothing. Only the next call adds a block.
  ASSERT_TRUE(DupeTest(msg, db, s, false, dupe, crc));  // trace off
  ASSERT_TRUE(DupeTest(msg, db, s, true, dupe, crc));
  g_LogFile.Close();
  const std::string log = testutil::ReadFile(dir.file("veska.log")).substr(before);
  const std::string sep = kSeparatorLine;
  // The block sits between separator lines. It holds the size, then MID, EDA, ABS, EMP, OEM and
  // BET from the snapshot.
  EXPECT_EQ(log, sep +
                     "DupeTest: IsDupe, MsgSize: 321\n"
                     "MID: <5@x.de>\nEDA: 20050327\nABS: a@b.de\nEMP: /T/NEWS\n"
                     "OEM: /T/NEWS\nBET: Hallo\n" +
                     sep);
}

TEST_F(DupeDbTest, LookupFailureIsReported) {
  // With no prepared statements, BindParm fails. DupeTest returns false, leaves isDupe false and
  // reports on stderr.
  db.CloseVMs();  // no prepared statements
  bool dupe = true;
  std::string crc;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Test(Snap("<6@x.de>", "20050327"), "x", dupe, crc));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dupe);
  EXPECT_EQ(err.rfind("Fehler beim Lesen der Dupetabelle: Fehler bei m_VMDupeCheck->BindParm(): ", 0),
            0u)
      << err;
  // StoreDupe fails the same way.
  EXPECT_FALSE(StoreDupe(db, "B1", "20050327"));
}

time_t FixedNoon() {
  // 2005-03-27 12:00:00 UTC
  return 1111924800;
}

TEST_F(DupeDbTest, ReorganisationDeletesRowsBeforeTheCutOffDay) {
  // UTC and a fixed clock make the cut-off day the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  plat::SetNowSource(FixedNoon);
  ASSERT_TRUE(OpenLogFile(dir.file("veska.log").c_str()));

  struct Case {
    int32_t days;
    uint32_t deleted;
    std::vector<std::string> left;
  } cases[] = {
      // Cut-off 20050226: everything older than 29 days back goes.
      {30, 3, {"C4|20050226", "C5|20050326", "C6|20050327", "C7|20050328"}},
      // Cut-off 20050327: everything before today goes.
      {1, 5, {"C6|20050327", "C7|20050328"}},
  };
  for (const Case& c : cases) {
    Exec("DELETE FROM dupecheck;");
    Exec(
        "INSERT INTO dupecheck VALUES('C1','2004');"  // short: compares as text
        "INSERT INTO dupecheck VALUES('C2','20041231');"
        "INSERT INTO dupecheck VALUES('C3','20050225');"
        "INSERT INTO dupecheck VALUES('C4','20050226');"
        "INSERT INTO dupecheck VALUES('C5','20050326');"
        "INSERT INTO dupecheck VALUES('C6','20050327');"
        "INSERT INTO dupecheck VALUES('C7','20050328');");
    // The preset 99 proves that DupeTabReorg writes the count.
    uint32_t deleted = 99;
    // Rows whose EDA compares as text below the cut-off are deleted. With 30 days those are C1 to
    // C3, and with 1 day C1 to C5.
    ASSERT_TRUE(DupeTabReorg(db, c.days, deleted)) << c.days;
    EXPECT_EQ(deleted, c.deleted) << c.days;
    EXPECT_EQ(Rows(), c.left) << c.days;
  }
  g_LogFile.Close();
  const std::string log = testutil::ReadFile(dir.file("veska.log"));
  // Each run logs its count and cut-off day.
  EXPECT_NE(log.find("DupeTabReorg: Records deleted: 3 with EDA < 20050226 (Time: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("DupeTabReorg: Records deleted: 5 with EDA < 20050327 (Time: "),
            std::string::npos);
}

TEST_F(DupeDbTest, ReorganisationFailureIsReported) {
  Exec("DROP TABLE dupecheck;");
  db.CloseVMs();
  uint32_t deleted = 99;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DupeTabReorg(db, 30, deleted));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ExecPrintf failed:no such table: dupecheck\n");
  // On failure, deleted is set to 0 rather than left at 99.
  EXPECT_EQ(deleted, 0u);
}

}  // namespace
