// Test runs of the real program over a trained database: marking of spam,
// buffer replacement (-u), spam separation (-w), spam copy (-s), subject
// prefix (-h), news (-n), autolearn (-a), the whitelist and the report mail.
#include <gtest/gtest.h>

#include <regex>

#include "support/e2e_util.h"

using e2e::Db;
using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

// The spam mail's MID; SpamId turns it into the expected X-VESKA-SPAM-ID value.
const std::string kSpamMid = "spam1@pharma.biz";

// The body is made of words that are meant not to match the spam words, so this mail stays
// unmarked and must come back byte for byte.
std::string GoodPollMail() {
  return e2e::Mail("ute@box.zer", "freund@dorf.zer (Freund)", "Treffen", "g77@dorf.zer",
                   "Treffen am Samstag im Vereinsheim, Kuchen und Kaffee, Stammtisch Termin\r\n");
}
std::string SpamPollMail() {
  return e2e::Mail("ute@box.zer", "offer@pharma.biz", "Hallo Freund", kSpamMid,
                   "Viagra Casino Bonus Jackpot Gewinn Lottery Winner Replica Rolex\r\n");
}
// An EMP starting with '/' makes this message news, which is tested only with -n.
std::string SpamNews() {
  return e2e::Msg({{"EMP", "/Z-NETZ/TEST"}, {"ABS", "offer@pharma.biz"}, {"BET", "Brett"},
                   {"MID", "spamnews@pharma.biz"}},
                  "Viagra Casino Bonus Jackpot Gewinn Lottery Winner Replica Rolex\r\n");
}

// The expected X-VESKA-SPAM-ID is the decimal CRC-32 of the MID.
std::string SpamId(const std::string& mid) { return std::to_string(e2e::Crc32(mid)); }

// The spam mail as the program writes it: the two headers before LEN and
// the subject with `prefix`.
std::string MarkedSpam(const std::string& spamicity, const std::string& prefix) {
  // The tests compare whole buffers, so the header order here has to match exactly what the
  // program writes: X-VESKA-SPAMICITY, then X-VESKA-SPAM-ID, after ROT.
  return e2e::Msg({{"EMP", "ute@box.zer"}, {"ABS", "offer@pharma.biz"},
                   {"BET", prefix + "Hallo Freund"}, {"EDA", "20050327120000W+01"},
                   {"MID", kSpamMid}, {"ROT", "box.zer"},
                   {"X-VESKA-SPAMICITY", spamicity}, {"X-VESKA-SPAM-ID", SpamId(kSpamMid)}},
                  "Viagra Casino Bonus Jackpot Gewinn Lottery Winner Replica Rolex\r\n");
}

class FilterTest : public e2e::TrainedDbTest {
 protected:
  // Each test starts with a fresh copy of poll in p.zer.
  void SetUp() override {
    TrainedDbTest::SetUp();
    WriteFile(dir.file("p.zer"), poll);
  }
  // args is taken by value, so appending the buffer name does not change the caller's list.
  testutil::RunResult Run(std::vector<std::string> args) {
    args.push_back("p.zer");
    return e2e::RunOnDb(dir.path(), std::move(args), {"TMP=" + dir.path()});
  }
  // The spamicity the program wrote into the message with `mid`.
  std::string SpamicityOf(const std::string& buf, const std::string& mid) {
    for (const auto& m : e2e::Parse(buf))
      if (m.Get("MID") == mid) return m.Get("X-VESKA-SPAMICITY");
    return "";
  }

  // One good mail followed by one spam mail; it is a member, so a test may replace it before
  // rewriting p.zer.
  std::string poll = GoodPollMail() + SpamPollMail();
};

// Without -u the buffer is left alone and no temporary file is opened; the spam is only counted.
TEST_F(FilterTest, TestWithoutOverwriteOnlyCounts) {
  auto r = Run({"-t"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("SpamMsgs           :       1\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir.file("p.zer")), poll);
  EXPECT_EQ(e2e::Count(ReadFile(dir.file("veska.log")), "OpenTmpOutFile"), 0);
  EXPECT_EQ(r.out.find("WARNUNG"), std::string::npos);
}

TEST_F(FilterTest, OverwriteMarksSpamAndKeepsGoodMailByteForByte) {
  auto r = Run({"-t", "-u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string out = ReadFile(dir.file("p.zer"));
  std::string spamicity = SpamicityOf(out, kSpamMid);
  // The spamicity has six decimals and is at least 0.9, for example 0.987654 or 1.000000.
  EXPECT_TRUE(std::regex_match(spamicity, std::regex("0\\.9[0-9]{5}|1\\.000000"))) << spamicity;
  EXPECT_EQ(out, GoodPollMail() + MarkedSpam(spamicity, ""));
  std::string log = ReadFile(dir.file("veska.log"));
  EXPECT_NE(log.find("OpenTmpOutFile: <" + dir.path() + "/~VESKAAA.TMP>\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Time for Commit: "), std::string::npos);
  // After the commit the temporary buffer no longer exists.
  EXPECT_FALSE(FileExists(dir.file("~VESKAAA.TMP")));
  // Testing changes no word counts.
  Db db(dir.file("spam.db"));
  EXPECT_EQ(db.BadMsgs(), 5);
  EXPECT_EQ(db.Word("badwords", "VIAGRA"), 5);
}

TEST_F(FilterTest, SubjectPrefix) {
  struct Case {
    std::string option, prefix;
  } cases[] = {{"-h", "*** SPAM *** "}, {"-h[SPAM] ", "[SPAM] "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The previous case replaced p.zer, so the original poll is written again.
    WriteFile(dir.file("p.zer"), poll);
    auto r = Run({"-t", "-u", c.option});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string out = ReadFile(dir.file("p.zer"));
    EXPECT_EQ(out, GoodPollMail() + MarkedSpam(SpamicityOf(out, kSpamMid), c.prefix));
  }
}

TEST_F(FilterTest, SpamSeparationFileTakesTheSpam) {
  // With -w the old contents are replaced, unlike with -s below, which appends.
  WriteFile(dir.file("sep.zer"), "old contents");
  auto r = Run({"-t", "-u", "-wsep.zer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.file("p.zer")), GoodPollMail());
  std::string sep = ReadFile(dir.file("sep.zer"));
  EXPECT_EQ(sep, MarkedSpam(SpamicityOf(sep, kSpamMid), ""));
}

TEST_F(FilterTest, SpamFileIsAppended) {
  WriteFile(dir.file("spam.zer"), "old");
  auto r = Run({"-t", "-u", "-s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string out = ReadFile(dir.file("p.zer"));
  std::string spam = MarkedSpam(SpamicityOf(out, kSpamMid), "");
  EXPECT_EQ(out, GoodPollMail() + spam);
  // -s appends the marked spam after the existing text of spam.zer.
  EXPECT_EQ(ReadFile(dir.file("spam.zer")), "old" + spam);
}

TEST_F(FilterTest, BadRegistrationCopiesEveryMessageToTheSpamFile) {
  auto r = Run({"-b", "-sbad.zer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With -b every message is bad, so both mails are copied unmarked.
  EXPECT_EQ(ReadFile(dir.file("bad.zer")), poll);
  // The same messages again are consistency dupes: not copied again.
  r = Run({"-b", "-sbad.zer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.file("bad.zer")), poll);
}

TEST_F(FilterTest, NewsIsTestedOnlyWithN) {
  poll = GoodPollMail() + SpamNews();
  WriteFile(dir.file("p.zer"), poll);
  auto r = Run({"-t", "-u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.file("p.zer")), poll);
  // Without -n the news is neither tested nor marked.
  EXPECT_NE(r.out.find("NewsTested         :       0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SpamMsgs           :       0\n"), std::string::npos);

  r = Run({"-t", "-u", "-n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto msgs = e2e::Parse(ReadFile(dir.file("p.zer")));
  ASSERT_EQ(msgs.size(), 2u);
  // The good mail stays unmarked, while the news now carries a spamicity.
  EXPECT_FALSE(msgs[0].Has("X-VESKA-SPAMICITY"));
  EXPECT_TRUE(msgs[1].Has("X-VESKA-SPAMICITY"));
  EXPECT_NE(r.out.find("NewsTested         :       1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("News (all)         :       1\n"), std::string::npos);
}

TEST_F(FilterTest, AutolearnRegistersSpamOnceAsBad) {
  auto r = Run({"-a", "-u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  {
    Db db(dir.file("spam.db"));
    EXPECT_EQ(db.BadMsgs(), 6);
    EXPECT_EQ(db.GoodMsgs(), 5);
    EXPECT_EQ(db.Word("badwords", "VIAGRA"), 6);
    // Exactly one fingerprint row for the spam MID in badcrc32.
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM badcrc32 WHERE crc32 = " + SpamId(kSpamMid)), 1);
  }
  // The marked buffer again: the spam id header names the same message, so
  // it is not registered a second time.
  r = Run({"-a", "-u", "-z1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("MsgsIgnored (cons) :       1\n"), std::string::npos) << r.out;
  // -z1 writes the registration kind to the log, here autoreg_bad.
  EXPECT_NE(ReadFile(dir.file("veska.log")).find("Registrierung: autoreg_bad\n"),
            std::string::npos);
  Db db(dir.file("spam.db"));
  EXPECT_EQ(db.BadMsgs(), 6);
}

TEST_F(FilterTest, WhitelistFromConfiguration) {
  struct Case {
    std::string entry;
    int whitelisted;
  } cases[] = {
      {"ABS:pharma", 1},          // lower case in the file still matches
      {"abs:*", 3},               // any message with an ABS header
      {"MSG:*", 2},               // any non-empty body
      {"MSG:casino bonus", 1},    // searched in the upper-cased body
      {"EMP:nobody@nowhere", 0},
  };
  // A third mail with an empty body, so MSG:* matches only 2 of the 3 messages.
  poll += e2e::Mail("ute@box.zer", "leer@dorf.zer", "Leer", "leer@dorf.zer", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    WriteFile(dir.file("p.zer"), poll);
    WriteFile(dir.file("veska.cfg"), "WHITELIST=" + c.entry + "\n");
    auto r = Run({"-t", "-u", "-cveska.cfg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    char line[64];
    snprintf(line, sizeof line, "Whitelisted        : %7d\n", c.whitelisted);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    std::string out = ReadFile(dir.file("p.zer"));
    // Only the spam mail would be marked, and every case that whitelists anything also covers it,
    // so the buffer stays unchanged exactly when the count is above zero.
    EXPECT_EQ(out == poll, c.whitelisted > 0);
  }
  // The log shows the whitelist entry in upper case, as it matched the last case.
  EXPECT_NE(ReadFile(dir.file("veska.log")).find("MsgTest: WhiteListed (MSG: CASINO BONUS), MsgSize: "),
            std::string::npos);
}

TEST_F(FilterTest, SmallDatabaseWarnsAndMarksNothing) {
  // A new empty directory, so the database there starts with no entries.
  testutil::TempDir empty;
  auto r = RunVeska({"-t", "-u", "-d" + empty.file("new.db"), "-oveska.log", "p.zer"},
                    dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("WARNUNG: die Spamdatenbank enthaelt zu wenig Eintragungen.\n"
                       "Die Anzahl 'guter' und/oder die Anzahl 'schlechter' Woerter ist zu gering.\n"
                       "KEINE Msg wird als Spam erkannt werden!\n\n"),
            std::string::npos)
      << r.out;
  // Below the minimum word counts nothing is marked, and the buffer is unchanged.
  EXPECT_EQ(ReadFile(dir.file("p.zer")), poll);
}

TEST_F(FilterTest, ReportMailGoesIntoTheLastBuffer) {
  WriteFile(dir.file("q.zer"), GoodPollMail());
  auto r = RunVeska({"-t", "-u", "-m", "-dspam.db", "-oveska.log", "p.zer", "q.zer"},
                    dir.path(), {"TMP=" + dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto p = e2e::Parse(ReadFile(dir.file("p.zer")));
  auto q = e2e::Parse(ReadFile(dir.file("q.zer")));
  ASSERT_EQ(p.size(), 2u);
  ASSERT_EQ(q.size(), 2u);
  // The report is appended as the second message of q.zer, the last buffer named.
  EXPECT_EQ(q[1].Get("EMP"), "/VESKA-Log");
  EXPECT_NE(q[1].Get("BET").find(" VESKA - Filterbericht    1 SpamMsgs"), std::string::npos);
  EXPECT_NE(q[1].body.find("SpamMsgs           :       1 *\r\n"), std::string::npos);
  // Report, statistics and total time come after the last commit.
  std::string log = ReadFile(dir.file("veska.log"));
  // rfind gives the last of the two commits, the one for q.zer.
  size_t commit = log.rfind("Time for Commit: ");
  size_t report = log.find("Creating Log-Mail in Puffer <q.zer>");
  // 3 counts the mails of p.zer and q.zer; the report mail is not among them.
  size_t stats = log.find("Msgs (all)         :       3\n");
  size_t total = log.find("Zeit Gesamt (sec): ");
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_LT(commit, report);
  EXPECT_LT(report, stats);
  EXPECT_LT(stats, total);
}

}  // namespace
