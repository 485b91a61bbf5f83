// Registration runs of the real program (-g, -b, -G, -B, with and without
// -k): word counts, message counters and fingerprints in the database, the
// consistency check, news handling and the registration trace.
#include <gtest/gtest.h>

#include "support/e2e_util.h"

using e2e::Db;
using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

// Two mails; HALLO occurs twice in each body.
std::string TwoMails() {
  // HALLO occurs twice in each body, so registering both mails gives a HALLO count of 4.
  return e2e::Mail("ute@box.zer", "hans@dorf.zer (Hans)", "Gruss", "m1@dorf.zer",
                   "Hallo Welt, Hallo Freunde\r\n") +
         e2e::Mail("ute@box.zer", "hans@dorf.zer (Hans)", "Gruss", "m2@dorf.zer",
                   "Hallo Garten und Hallo Kompost\r\n");
}

// The fixture has its own empty directory and no trained database, so each test starts from empty
// counts.
class RegisterTest : public ::testing::Test {
 public:
  void SetUp() override { WriteFile(dir.file("p.zer"), TwoMails()); }
  testutil::RunResult Run(std::vector<std::string> args) {
    args.push_back("p.zer");
    return e2e::RunOnDb(dir.path(), std::move(args));
  }
  testutil::TempDir dir;
};

// The database state expected after one run, together with the run's dupe count.
struct Step {
  std::vector<std::string> args;
  long long goodMsgs, badMsgs, halloGood, halloBad, goodCrc, badCrc;
  int ignored;  // "MsgsIgnored (cons)" of this run
};

// All steps share one directory, so each run sees the database the previous step left behind.
void RunSteps(RegisterTest& t, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + s.args[0] +
                 (s.args.size() > 1 ? " " + s.args[1] : ""));
    auto r = t.Run(s.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    char line[64];
    snprintf(line, sizeof line, "MsgsIgnored (cons) : %7d\n", s.ignored);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    // Each run reads both mails, whatever it does with them.
    EXPECT_NE(r.out.find("Msgs (all)         :       2\n"), std::string::npos);
    Db db(t.dir.file("spam.db"));
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(db.GoodMsgs(), s.goodMsgs);
    EXPECT_EQ(db.BadMsgs(), s.badMsgs);
    EXPECT_EQ(db.Word("goodwords", "HALLO"), s.halloGood);
    EXPECT_EQ(db.Word("badwords", "HALLO"), s.halloBad);
    EXPECT_EQ(db.Rows("goodcrc32"), s.goodCrc);
    EXPECT_EQ(db.Rows("badcrc32"), s.badCrc);
  }
}

TEST_F(RegisterTest, ConsistencyCheckMovesMessagesBetweenClasses) {
  // Two -g runs: the second ignores both mails. -b moves them to bad. -B removes them. After that,
  // -B and -G each skip both mails, since neither class holds them any more.
  RunSteps(*this, {
                      {{"-g"}, 2, 0, 4, 0, 2, 0, 0},
                      {{"-g"}, 2, 0, 4, 0, 2, 0, 2},  // already registered
                      {{"-b"}, 0, 2, 0, 4, 0, 2, 0},  // removed from good first
                      {{"-B"}, 0, 0, 0, 0, 0, 0, 0},
                      {{"-B"}, 0, 0, 0, 0, 0, 0, 2},  // not registered: skipped
                      {{"-G"}, 0, 0, 0, 0, 0, 0, 2},
                  });
  // A word whose count reaches 0 by deregistration loses its row.
  Db db(dir.file("spam.db"));
  EXPECT_EQ(db.Rows("goodwords"), 0);
  EXPECT_EQ(db.Rows("badwords"), 0);
}

TEST_F(RegisterTest, WithoutConsistencyCheckEveryRunCounts) {
  // With -k no fingerprints are stored and each run adds or subtracts fully; two -B runs take the
  // bad counts to -2 and -4.
  RunSteps(*this, {
                      {{"-g", "-k"}, 2, 0, 4, 0, 0, 0, 0},
                      {{"-g", "-k"}, 4, 0, 8, 0, 0, 0, 0},
                      {{"-G", "-k"}, 2, 0, 4, 0, 0, 0, 0},
                      {{"-b", "-k"}, 2, 2, 4, 4, 0, 0, 0},  // good side untouched
                      {{"-B", "-k"}, 2, 0, 4, 0, 0, 0, 0},
                      {{"-B", "-k"}, 2, -2, 4, -4, 0, 0, 0},  // below zero stays stored
                  });
}

// The first message is fingerprinted by the CRC of its MID, the second, with no MID, by the CRC of
// ABS, EMP and body joined with no separator.
TEST_F(RegisterTest, FingerprintIsCrcOfMidOrOfSenderRecipientAndBody) {
  std::string body = "Ohne Kennung\r\n";
  WriteFile(dir.file("p.zer"),
            e2e::Msg({{"EMP", "ute@box.zer"}, {"ABS", "hans@dorf.zer"}, {"MID", "m1@dorf.zer"}},
                     "Mit Kennung\r\n") +
                e2e::Msg({{"EMP", "ute@box.zer"}, {"ABS", "hans@dorf.zer"}}, body));
  ASSERT_EQ(Run({"-g"}).exitCode, 0);
  Db db(dir.file("spam.db"));
  EXPECT_EQ(db.Int("SELECT COUNT(*) FROM goodcrc32 WHERE crc32 = " +
                   std::to_string(e2e::Crc32("m1@dorf.zer"))),
            1);
  EXPECT_EQ(db.Int("SELECT COUNT(*) FROM goodcrc32 WHERE crc32 = " +
                   std::to_string(e2e::Crc32("hans@dorf.zer" + std::string("ute@box.zer") +
                                             body))),
            1);
  // Both fingerprint rows carry an upddate above that value.
  EXPECT_EQ(db.Int("SELECT COUNT(*) FROM goodcrc32 WHERE upddate > 20000101"), 2);
}

TEST_F(RegisterTest, NewsIsRegisteredOnlyWithN) {
  // The first message is news. The second has a news EMP but counts as a mail.
  WriteFile(dir.file("p.zer"),
            e2e::Msg({{"EMP", "/Z-NETZ/TEST"}, {"ABS", "hans@dorf.zer"}, {"MID", "n1@dorf.zer"}},
                     "Hallo Brett\r\n") +
                e2e::Msg({{"EMP", "/Z-NETZ/TEST"}, {"X-Orig-To", "ute@box.zer"},
                          {"MID", "n2@dorf.zer"}},
                         "Hallo Mail\r\n"));
  auto r = Run({"-g"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Mails (all)        :       1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("News (all)         :       1\n"), std::string::npos);
  EXPECT_NE(r.out.find("NewsRegistered     :       0\n"), std::string::npos);
  {
    Db db(dir.file("spam.db"));
    EXPECT_EQ(db.GoodMsgs(), 1);  // only the mail (X-Orig-To holds an '@')
    EXPECT_EQ(db.Word("goodwords", "BRETT"), 0);
  }
  // With -n the news is registered and the mail is ignored as a consistency dupe.
  r = Run({"-g", "-n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("NewsRegistered     :       1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MsgsIgnored (cons) :       1\n"), std::string::npos);
  Db db(dir.file("spam.db"));
  EXPECT_EQ(db.GoodMsgs(), 2);
  EXPECT_EQ(db.Word("goodwords", "BRETT"), 1);
}

TEST_F(RegisterTest, TraceListsWordsWithOldCountsAndMarksConsistencyDupes) {
  WriteFile(dir.file("p.zer"),
            e2e::Msg({{"EMP", "ute@box.zer"}, {"MID", "m1@dorf.zer"}}, "Hallo Hallo Welt\r\n"));
  // The first run registers three new words. The second, with -k, adds them again with no new
  // words. The third is caught as a dupe.
  ASSERT_EQ(Run({"-g", "-z1"}).exitCode, 0);
  ASSERT_EQ(Run({"-g", "-k", "-z1"}).exitCode, 0);
  ASSERT_EQ(Run({"-g", "-z1"}).exitCode, 0);
  std::string log = ReadFile(dir.file("veska.log"));
  // Words: HALLO, WELT and the MID domain DORF.ZER.
  EXPECT_EQ(e2e::Count(log, "Registrierung: insert_as_good\n"), 3) << log;
  EXPECT_EQ(e2e::Count(log, "Anz. Worte: 3 (new/del: 3) (BuzzWords: 0), MsgSize: "), 1);
  EXPECT_EQ(e2e::Count(log, "Anz. Worte: 3 (new/del: 0) (BuzzWords: 0), MsgSize: "), 1);
  // Each word shows its count in this message and the stored count before the update: 0 on the
  // first run, 2 for HALLO on the -k run.
  EXPECT_NE(log.find("DORF.ZER            (1/    0) HALLO               (2/    0) "
                     "WELT                (1/    0) \n"),
            std::string::npos);
  EXPECT_NE(log.find("DORF.ZER            (1/    1) HALLO               (2/    2) "
                     "WELT                (1/    1) \n"),
            std::string::npos);
  EXPECT_EQ(e2e::Count(log, "Msg ignored (cons. Dupe), MsgSize: "), 1);
  // A dupe still logs its word count and MID.
  EXPECT_NE(log.find("Anz. Worte: 3\nMID: m1@dorf.zer\n"), std::string::npos);
}

TEST_F(RegisterTest, ProgressLinesEveryHundredMessages) {
  for (int n : {99, 250}) {
    SCOPED_TRACE(n);
    std::string buf;
    for (int i = 0; i < n; ++i)
      buf += e2e::Msg({{"EMP", "ute@box.zer"}, {"MID", "p" + std::to_string(i) + "@x"}},
                      "Wort" + std::to_string(i) + "\r\n");
    WriteFile(dir.file("p.zer"), buf);
    auto r = Run({"-g", "-k"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One "Akt." line per full hundred messages: 99 gives 0, 250 gives 2.
    EXPECT_EQ(e2e::Count(r.out, "            Akt. Msg/s: "), n / 100) << r.out;
    EXPECT_EQ(e2e::Count(r.out, "Msg:   200, Ges. Msg/s: "), n >= 200 ? 1 : 0);
    char last[32];
    snprintf(last, sizeof last, "Msg: %5d, Ges. Msg/s: ", n);
    // The final line shows the total n.
    EXPECT_EQ(e2e::Count(r.out, last), 1);
    snprintf(last, sizeof last, "Ges. Msg: %5d, Ges. Msg/s: ", n);
    EXPECT_NE(ReadFile(dir.file("veska.log")).find(last), std::string::npos);
  }
}

TEST_F(RegisterTest, EachBufferIsCommittedInItsOwnTransaction) {
  WriteFile(dir.file("q.zer"), e2e::Mail("ute@box.zer", "a@b", "x", "m9@dorf.zer", "Neu\r\n"));
  // p.zer appears twice, so the third buffer's two mails are dupes of the first.
  auto r = RunVeska({"-g", "-dspam.db", "-oveska.log", "p.zer", "q.zer", "p.zer"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("p.zer     1/3 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("q.zer     2/3 "), std::string::npos);
  std::string log = ReadFile(dir.file("veska.log"));
  EXPECT_EQ(e2e::Count(log, "Time for Commit: "), 3);
  EXPECT_EQ(e2e::Count(log, "OpenTmpOutFile"), 0);  // registration never writes a buffer
  EXPECT_NE(r.out.find("MsgsIgnored (cons) :       2\n"), std::string::npos);
  EXPECT_NE(r.out.find("Zeit Gesamt (sec): "), std::string::npos);
  Db db(dir.file("spam.db"));
  // 3 is the two mails of p.zer plus the one in q.zer.
  EXPECT_EQ(db.GoodMsgs(), 3);
  // Registration leaves the buffer unchanged.
  EXPECT_EQ(ReadFile(dir.file("p.zer")), TwoMails());
}

}  // namespace
