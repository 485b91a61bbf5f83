// Spamicity of a message from the word counts of a real temporary database.

#include "classify/spamtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/parms.h"
#include "spamdb/spamdb.h"
#include "support/sqlfile.h"
#include "support/store.h"
#include "support/testutil.h"
#include "words/wordlist.h"

namespace {

using testutil::StoredWord;

// A spam database in a temporary directory, with the given word counts.
class WordDb {
 public:
  WordDb() {
    std::string err;
    EXPECT_EQ(0, m_db.Open(m_dir.file("spam.db").c_str(), 2000, err, nullptr, nullptr)) << err;
    EXPECT_EQ(0, m_db.OpenVMs(err)) << err;
  }
  void Store(const std::vector<StoredWord>& words) {
    EXPECT_EQ("", testutil::StoreWordCounts(m_db, words));
  }
  cSpamDB& db() { return m_db; }
  const testutil::TempDir& dir() const { return m_dir; }

 private:
  testutil::TempDir m_dir;
  cSpamDB m_db;
};

DbCounts Counts(int32_t goodMsgs, int32_t badMsgs, int32_t goodWords = 100,
                int32_t badWords = 100) {
  DbCounts c;
  c.GoodWords = goodWords;
  c.BadWords = badWords;
  c.GoodMsgs = goodMsgs;
  c.BadMsgs = badMsgs;
  return c;
}

// `n` words named <prefix>NN, each stored with the given counts.
std::vector<StoredWord> Series(const char* prefix, int n, int32_t good, int32_t bad) {
  std::vector<StoredWord> out;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", prefix, i);
    out.push_back({name, good, bad});
  }
  return out;
}

std::vector<StoredWord> Join(std::vector<StoredWord> a, const std::vector<StoredWord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<StoredWord> words;  // every word is in the message
  DbCounts counts;
  double expected;
};

// 64 good and 64 bad messages make the frequencies exact binary fractions,
// so equal distances from 0.5 are equal doubles.
const StoredWord kProb075{"apple", 4, 24};   // gfreq 0.125, bfreq 0.375
const StoredWord kProb025{"Zebra", 12, 8};   // gfreq 0.375, bfreq 0.125

std::vector<Case> Cases() {
  return {
      {"RareWordIsPointFour", {{"SELTEN", 1, 3}}, Counts(100, 100), 0.4},
      {"UnknownWordIsPointFour", {{"NIRGENDS", 0, 0}}, Counts(100, 100), 0.4},
      {"OnlyBadClampsToPointNineNine", {{"VIAGRA", 0, 10}}, Counts(100, 100), 0.99},
      {"OnlyGoodClampsToPointZeroOne", {{"PROTOKOLL", 10, 0}}, Counts(100, 100), 0.01},
      {"GoodCountsWeighDouble", {{"MITTEL", 3, 3}}, Counts(10, 10), 1.0 / 3.0},
      {"FrequencyCappedAtOne", {{"HAEUFIG", 10, 30}}, Counts(40, 10), 1.0 / 1.5},
      // No good messages: the good frequency is 1.0 even for g = 0.
      {"NoGoodMsgsMeansGoodFreqOne", {{"WORT", 0, 5}}, Counts(0, 10), 0.5 / 1.5},
      // A counter below zero (deregistered without the check) divides as
      // it is: gfreq 6 / -1 = -6, prob 0.3 / -5.7 clamps to 0.01.
      {"NegativeGoodMsgsDivides", {{"WORT", 3, 3}}, Counts(-1, 10), 0.01},
      // gfreq 4 / -4 = -1 and bfreq 1 cancel: 1 / 0 clamps to 0.99.
      {"VanishingSumClampsHigh", {{"WORT", 2, 3}}, Counts(-4, 1), 0.99},
      {"TooFewGoodWords", {{"VIAGRA", 0, 10}}, Counts(100, 100, 14, 500), 0.5},
      {"TooFewBadWords", {{"VIAGRA", 0, 10}}, Counts(100, 100, 500, 14), 0.5},
      {"NoMessagesAtAll", {{"VIAGRA", 0, 10}}, Counts(0, 0), 0.5},
      {"ThreeWordsAllCombined",
       {{"AAA", 0, 10}, {"BBB", 10, 0}, {"CCC", 3, 3}},
       Counts(10, 10),
       (0.99 * 0.01 * (1.0 / 3.0)) / (0.99 * 0.01 * (1.0 / 3.0) + 0.01 * 0.99 * (2.0 / 3.0))},
      // 8 spam and 7 good words leave 0.99; five words of 1/3 would pull it
      // down to about 0.76 if more than fifteen were combined.
      {"OnlyFifteenCombined",
       Join(Join(Series("SPAM", 8, 0, 10), Series("GUT", 7, 10, 0)), Series("MITTE", 5, 3, 3)),
       Counts(10, 10), 0.99},
      // Fourteen places cancel out; the fifteenth goes to the later word
      // compared case-insensitively ("Zebra" after "apple").
      {"TieTakesLaterWordCaseInsensitive",
       Join(Join(Series("SPAM", 7, 0, 64), Series("GUT", 7, 64, 0)), {kProb075, kProb025}),
       Counts(64, 64), 0.25},
  };
}

// Every case with and without the word-count cache; the second test of a
// cached run answers from memory.
TEST(SpamTest, Spamicity) {
  for (bool cached : {false, true}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(testing::Message() << c.name << (cached ? " (cached)" : ""));
      WordDb store;
      store.Store(c.words);
      if (!cached) store.db().SetCachedWordsLimit(0);
      cWordList list;
      for (const StoredWord& w : c.words) list.AddWord(w.word.c_str(), 1);
      HeaderSnapshot snap;
      for (int round = 0; round < (cached ? 2 : 1); ++round) {
        double spamicity = -1.0;
        ASSERT_TRUE(SpamTest(store.db(), list, snap, c.counts, TRC_TSTNOTRACE, spamicity));
        EXPECT_NEAR(c.expected, spamicity, 1e-9);
      }
    }
  }
}

// The cache follows changes of the counts between messages.
class CachedCounts : public testing::Test {
 protected:
  void SetUp() override {
    m_store.Store(Series("FUELL", 3, 10, 10));
    m_list.AddWord("NEU", 10);
  }
  double Test() {
    double spamicity = -1.0;
    EXPECT_TRUE(SpamTest(m_store.db(), m_list, m_snap, Counts(100, 100), TRC_TSTNOTRACE,
                         spamicity));
    return spamicity;
  }
  WordDb m_store;
  cWordList m_list;
  HeaderSnapshot m_snap;
};

TEST_F(CachedCounts, RegistrationIsSeen) {
  EXPECT_NEAR(0.4, Test(), 1e-12);
  EXPECT_EQ(1u, m_store.db().CachedWords());
  RegOutcome out;
  std::string err;
  ASSERT_EQ(0, m_store.db().InsertMsg(m_list, RegRequest{REG_BAD, "20240101", false, 0}, out, err))
      << err;
  EXPECT_NEAR(0.99, Test(), 1e-12);
}

// A change the connection cannot see counts only after Invalidate.
TEST_F(CachedCounts, OtherConnectionNeedsInvalidate) {
  EXPECT_NEAR(0.4, Test(), 1e-12);
  {
    testutil::SqlFile other(m_store.dir().file("spam.db"), true);
    ASSERT_EQ("", other.Exec("INSERT INTO badwords VALUES('NEU', 10, '20240101');"));
  }
  EXPECT_NEAR(0.4, Test(), 1e-12);  // remembered
  m_store.db().ForgetWordCounts();
  EXPECT_NEAR(0.99, Test(), 1e-12);
}

TEST(SpamTest, EmptyListIsNeutral) {
  WordDb store;
  cWordList list;
  HeaderSnapshot snap;
  double spamicity = -1.0;
  ASSERT_TRUE(SpamTest(store.db(), list, snap, Counts(100, 100), TRC_TSTNOTRACE, spamicity));
  EXPECT_EQ(0.5, spamicity);
}

// One word of probability 0.9 combines to exactly the spam threshold.
TEST(SpamTest, SingleWordOfPointNineGivesExactlyThreshold) {
  WordDb store;
  store.Store({{"GRENZE", 1, 9}});
  cWordList list;
  list.AddWord("GRENZE", 1);
  HeaderSnapshot snap;
  double spamicity = -1.0;
  ASSERT_TRUE(SpamTest(store.db(), list, snap, Counts(20, 10), TRC_TSTNOTRACE, spamicity));
  EXPECT_EQ(kSpamThreshold, spamicity);
}

TEST(SpamTest, LookupFailureIsReported) {
  WordDb store;
  store.db().CloseVMs();
  cWordList list;
  list.AddWord("WORT", 1);
  HeaderSnapshot snap;
  double spamicity = -1.0;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SpamTest(store.db(), list, snap, Counts(100, 100), TRC_TSTNOTRACE, spamicity));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("Fehler oDB.Find..(): "));
}

// Trace block in the log file, by trace level and spamicity.
class SpamTestTrace : public testing::Test {
 protected:
  void SetUp() override {
    m_store.Store({{"VIAGRA", 0, 10}, {"PROTOKOLL", 10, 0}});
    m_snap.MID = "1@x.de";
    m_snap.EDA = "20240115130509W+01";
    m_snap.ABS = "a@b.de";
    m_snap.EMP = "c@d.de";
    m_snap.BET = "Betreff";
    m_snap.size = 321;
  }
  // Runs the test on `word` with `stflags` and returns what the log got.
  std::string Trace(const char* word, uint32_t stflags, double& spamicity) {
    std::string logName = m_store.dir().file("trace.log");
    EXPECT_NE(nullptr, g_LogFile.Open(logName.c_str(), "wb", false, 0));
    cWordList list;
    list.AddWord(word, 2);
    EXPECT_TRUE(SpamTest(m_store.db(), list, m_snap, Counts(100, 100), stflags, spamicity));
    g_LogFile.Close();
    return testutil::ReadFile(logName);
  }
  WordDb m_store;
  HeaderSnapshot m_snap;
};

TEST_F(SpamTestTrace, SpamMessageBlock) {
  double spamicity = 0;
  std::string log = Trace("VIAGRA", TRC_TSTSPAMMSG, spamicity);
  std::string sep(kSeparatorLine);
  EXPECT_EQ(sep +
                "SpamTest\n"
                "Anz. Worte: 1 (BuzzWords: 0), MsgSize: 321\n"
                "MID: 1@x.de\n"
                "EDA: 20240115130509W+01\n"
                "ABS: a@b.de\n"
                "EMP: c@d.de\n"
                "OEM: \n"
                "BET: Betreff\n"
                "VIAGRA                        , dev: 0.490,prob: 0.990,gwc:     0,bwc:    10\n"
                "spamicity: 0.990000\n" +
                sep,
            log);
}

TEST_F(SpamTestTrace, SpiLineOnlyWhenSet) {
  m_snap.SPI = "4711";
  double spamicity = 0;
  std::string log = Trace("VIAGRA", TRC_TSTSPAMMSG, spamicity);
  EXPECT_NE(std::string::npos, log.find("BET: Betreff\nSPI: 4711\nVIAGRA"));
}

TEST_F(SpamTestTrace, LevelDecidesWhatIsTraced) {
  struct Level {
    uint32_t stflags;
    const char* word;
    bool traced;
  };
  const Level levels[] = {
      {TRC_TSTNOTRACE, "VIAGRA", false},
      {TRC_TSTNOTRACE | TRC_TSTSPAMMSG, "VIAGRA", true},
      {TRC_TSTNOTRACE | TRC_TSTSPAMMSG, "PROTOKOLL", false},
      {TRC_TSTSPAMMSG, "PROTOKOLL", false},
      {TRC_TSTALLMSG, "PROTOKOLL", true},
      {TRC_TSTNOTRACE | TRC_TSTALLMSG, "PROTOKOLL", true},
  };
  for (const Level& l : levels) {
    SCOPED_TRACE(testing::Message() << "stflags " << l.stflags << " " << l.word);
    double spamicity = 0;
    std::string log = Trace(l.word, l.stflags, spamicity);
    EXPECT_EQ(l.traced, log.find("SpamTest\n") != std::string::npos);
  }
}

// A neutral result from a too small database is never traced.
TEST_F(SpamTestTrace, NeutralResultNotTraced) {
  std::string logName = m_store.dir().file("trace.log");
  ASSERT_NE(nullptr, g_LogFile.Open(logName.c_str(), "wb", false, 0));
  cWordList list;
  list.AddWord("VIAGRA", 1);
  double spamicity = 0;
  EXPECT_TRUE(SpamTest(m_store.db(), list, m_snap, Counts(100, 100, 14, 500), TRC_TSTALLMSG,
                       spamicity));
  g_LogFile.Close();
  EXPECT_EQ(0.5, spamicity);
  EXPECT_EQ("", testutil::ReadFile(logName));
}

}  // namespace
