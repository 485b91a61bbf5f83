// Testing, marking and routing of one message.

#include "run/markroute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/cfile.h"
#include "classify/spamtest.h"
#include "config/parms.h"
#include "report/statistics.h"
#include "run/runcontext.h"
#include "spamdb/spamdb.h"
#include "support/msgstream.h"
#include "support/store.h"
#include "support/testutil.h"
#include "words/wordlist.h"
#include "zconnect/spamid.h"
#include "zconnect/xpmsg.h"

namespace {

using msgtest::Headers;

const char* const kPrefix = "*** SPAM *** ";

// A temporary database in which VIAGRA is a spam word (0.99), PROTOKOLL a
// good word (0.01) and GRENZE a word of exactly 0.9, with output files.
class MarkRoute : public testing::Test {
 protected:
  // All four totals are equal, so the good and bad sides weigh the same. UnmarkedMessages changes
  // the message totals only for its GRENZE case.
  void SetUp() override {
    std::string err;
    ASSERT_EQ(0, m_db.Open(m_dir.file("spam.db").c_str(), 2000, err, nullptr, nullptr)) << err;
    ASSERT_EQ(0, m_db.OpenVMs(err)) << err;
    ASSERT_EQ("", testutil::StoreWordCounts(
                      m_db, {{"VIAGRA", 0, 10}, {"PROTOKOLL", 10, 0}, {"GRENZE", 1, 9}}));
    m_counts.GoodWords = 100;
    m_counts.BadWords = 100;
    m_counts.GoodMsgs = 100;
    m_counts.BadMsgs = 100;
  }

  // AddLenHeader appends a LEN matching the body ("LEN: 4" for "Text"); withLen false leaves the
  // message without one, to test placement then. The snapshot is cleared and given only the MID,
  // so SPI and the other fields come from the step alone.
  void Build(const Headers& headers, const char* body, bool withLen = true) {
    msgtest::SetHeaders(m_msg, headers);
    ASSERT_EQ(0, m_msg.SetBody(body));
    if (withLen) m_msg.AddLenHeader();
    m_snap.Clear();
    if (const HeaderLine* mid = m_msg.FindHeader("MID")) m_snap.MID = mid->value;
  }

  // "wb" truncates, so each open starts an empty file. A file never opened stays closed, which the
  // routing cases use to mean no such output file.
  void OpenResult() { ASSERT_NE(nullptr, m_result.Open(m_dir.file("result").c_str(), "wb", false, 0)); }
  void OpenSpamSep() { ASSERT_NE(nullptr, m_spamSep.Open(m_dir.file("spamsep").c_str(), "wb", false, 0)); }

  // Runs the step with the message's word `word`.
  bool Run(const char* word, uint32_t flags = ARG_TEST, bool isMail = true,
           bool whitelisted = false, const char* prefix = kPrefix) {
    // The message's word list holds just the one word, and the header word list stays empty, so
    // the spamicity is that word's alone, as in 0.990000 for VIAGRA.
    cWordList words, headerWords;
    words.AddWord(word, 1);
    m_written = true;  // must be cleared by the step
    m_isSpam = false;
    m_state.isMail = isMail;
    m_state.whitelisted = whitelisted;
    Parms parms;
    parms.flags = flags;
    parms.stflags = TRC_TSTNOTRACE;
    parms.betpraefix = prefix;
    // Never set, so the step is never stopped as interrupted.
    const std::atomic<int32_t> interrupt{0};
    const std::string tmpDir = m_dir.path();
    // m_st and m_counts go into the context, and the tests read them afterwards to see the step's
    // counter changes.
    cRunContext run{parms,     m_db,     m_msg,      words,      headerWords, m_files,
                    m_spamSep, nullptr,  m_st,       m_counts,   "20240101",  tmpDir,
                    interrupt, "p.zer",  true};
    return MarkAndRouteMsg(run, m_state);
  }

  // The headers as "NAME: value" lines, in list order.
  std::vector<std::string> HeaderLines() {
    std::vector<std::string> out;
    const char* n = nullptr;
    const char* v = nullptr;
    // The cursor walks the headers in list order; First and Next return false once no header is
    // left.
    cHeaderCursor cursor(m_msg);
    for (bool more = cursor.First(n, v); more; more = cursor.Next(n, v))
      out.push_back(std::string(n) + ": " + v);
    return out;
  }

  // Closes both output files and returns their contents.
  std::string ResultBytes() {
    // Closing first lets the file hold everything written. A file that was never created reads as
    // empty.
    m_result.Close();
    return testutil::FileExists(m_dir.file("result")) ? testutil::ReadFile(m_dir.file("result"))
                                                      : "";
  }
  std::string SpamSepBytes() {
    m_spamSep.Close();
    return testutil::FileExists(m_dir.file("spamsep")) ? testutil::ReadFile(m_dir.file("spamsep"))
                                                       : "";
  }

  testutil::TempDir m_dir;
  cSpamDB m_db;
  DbCounts m_counts;
  RunStatistics m_st;
  cMsgState m_state;
  // These references give the step's results short names. Each is declared after the member it
  // refers to, so that member already exists when the reference is bound.
  HeaderSnapshot& m_snap = m_state.snap;
  bool& m_written = m_state.written;
  bool& m_isSpam = m_state.isSpam;
  cXPMsg m_msg;
  cBufferFiles m_files;
  cFile& m_result = m_files.result;
  cFile m_spamSep;
};

const Headers kMail = {
    {"EMP", "a@b.de"}, {"ABS", "x@y.de"}, {"BET", "Hallo"}, {"MID", "123@y.de"}};

// The mail is spam: BET gets the prefix, and SPAMICITY and SPAM-ID go in front of LEN. SPI is the
// CRC32 of the MID value. Only news counts as NewsTested, so it stays 0 for a mail.
TEST_F(MarkRoute, SpamIsMarkedAndWrittenToResult) {
  Build(kMail, "Text");
  OpenResult();
  ASSERT_TRUE(Run("VIAGRA"));
  EXPECT_TRUE(m_isSpam);
  EXPECT_TRUE(m_written);
  EXPECT_EQ(1, m_st.SpamMsgs);
  EXPECT_EQ(0, m_st.NewsTested);
  std::string id = std::to_string(testutil::Crc32({"123@y.de"}));
  EXPECT_EQ(id, m_snap.SPI);
  EXPECT_EQ("EMP: a@b.de\r\n"
            "ABS: x@y.de\r\n"
            "BET: *** SPAM *** Hallo\r\n"
            "MID: 123@y.de\r\n"
            "X-VESKA-SPAMICITY: 0.990000\r\n"
            "X-VESKA-SPAM-ID: " + id + "\r\n"
            "LEN: 4\r\n"
            "\r\n"
            "Text",
            ResultBytes());
}

// New headers go in front of LEN, or at the end when there is none. A missing BET is added after
// the ID header carrying only the prefix, even an empty one. An empty prefix leaves an existing
// subject alone. An old SPAMICITY is replaced where it stands, an old ID is kept, and the prefix
// is added again even when the subject already starts with it.
TEST_F(MarkRoute, HeaderPlacement) {
  struct Case {
    const char* name;
    Headers headers;
    bool withLen;
    const char* prefix;
    std::vector<std::string> expected;  // X-VESKA-SPAM-ID value written as ID
  };
  const Case cases[] = {
      {"NoSubjectGetsPrefixOnlySubjectBeforeLen",
       {{"EMP", "a@b.de"}, {"MID", "1@y"}},
       true,
       kPrefix,
       {"EMP: a@b.de", "MID: 1@y", "X-VESKA-SPAMICITY: 0.990000", "X-VESKA-SPAM-ID: ID",
        "BET: *** SPAM *** ", "LEN: 4"}},
      {"NoSubjectEmptyPrefixGetsEmptySubject",
       {{"EMP", "a@b.de"}, {"MID", "1@y"}},
       true,
       "",
       {"EMP: a@b.de", "MID: 1@y", "X-VESKA-SPAMICITY: 0.990000", "X-VESKA-SPAM-ID: ID", "BET: ",
        "LEN: 4"}},
      {"EmptyPrefixKeepsSubject",
       {{"EMP", "a@b.de"}, {"BET", "Hallo"}, {"MID", "1@y"}},
       true,
       "",
       {"EMP: a@b.de", "BET: Hallo", "MID: 1@y", "X-VESKA-SPAMICITY: 0.990000",
        "X-VESKA-SPAM-ID: ID", "LEN: 4"}},
      {"WithoutLenAppendedAtEnd",
       {{"EMP", "a@b.de"}, {"MID", "1@y"}},
       false,
       kPrefix,
       {"EMP: a@b.de", "MID: 1@y", "X-VESKA-SPAMICITY: 0.990000", "X-VESKA-SPAM-ID: ID",
        "BET: *** SPAM *** "}},
      {"OldSpamicityReplacedInPlaceOldIdKept",
       {{"EMP", "a@b.de"}, {"X-VESKA-SPAMICITY", "0.950000"}, {"BET", "*** SPAM *** Hallo"},
        {"X-VESKA-SPAM-ID", "4711"}, {"MID", "1@y"}},
       true,
       kPrefix,
       {"EMP: a@b.de", "X-VESKA-SPAMICITY: 0.990000", "BET: *** SPAM *** *** SPAM *** Hallo",
        "X-VESKA-SPAM-ID: 4711", "MID: 1@y", "LEN: 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.headers, "Text", c.withLen);
    ASSERT_TRUE(Run("VIAGRA", ARG_TEST, true, false, c.prefix));
    ASSERT_TRUE(m_isSpam);
    std::vector<std::string> expected = c.expected;
    // The checksum is only known after Run, so the placeholder is filled in here.
    for (std::string& line : expected)
      if (line == "X-VESKA-SPAM-ID: ID") line = "X-VESKA-SPAM-ID: " + m_snap.SPI;
    EXPECT_EQ(expected, HeaderLines());
  }
}

TEST_F(MarkRoute, SpamId) {
  struct Case {
    const char* name;
    Headers headers;
    std::string expected;
  };
  // An existing ID is read as a number: no digits gives 0, and more than fits gives 4294967295. An
  // empty value is treated as no ID. Without MID the checksum runs over all ABS values, then all
  // EMP values in header order, then the body.
  const Case cases[] = {
      {"ExistingIdIsKept", {{"EMP", "a@b"}, {"MID", "1@y"}, {"X-VESKA-SPAM-ID", "12345"}}, "12345"},
      {"IdWithoutDigitsReadsAsZero", {{"MID", "1@y"}, {"X-VESKA-SPAM-ID", "abc"}}, "0"},
      {"IdTooLargeSaturates", {{"MID", "1@y"}, {"X-VESKA-SPAM-ID", "99999999999"}}, "4294967295"},
      {"EmptyIdCountsAsMissing",
       {{"MID", "1@y"}, {"X-VESKA-SPAM-ID", ""}},
       std::to_string(testutil::Crc32({"1@y"}))},
      {"ChecksumOverMid", {{"EMP", "a@b"}, {"ABS", "x@y"}, {"MID", "1@y"}},
       std::to_string(testutil::Crc32({"1@y"}))},
      // Without MID: every ABS, then every EMP value, then the body.
      {"WithoutMidOverSenderReceiversAndBody",
       {{"EMP", "a@b"}, {"ABS", "x@y"}, {"EMP", "c@d"}},
       std::to_string(testutil::Crc32({"x@y", "a@b", "c@d", "Text"}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.headers, "Text");
    ASSERT_TRUE(Run("VIAGRA"));
    EXPECT_EQ(c.expected, m_snap.SPI);
    // MsgSpamId must return the same number that SPI holds as text.
    EXPECT_EQ(std::stoul(c.expected), MsgSpamId(m_msg, m_snap));
  }
}

TEST_F(MarkRoute, ExistingIdHeaderIsLeftUnchanged) {
  // An existing ID header is neither rewritten nor duplicated, even when its value has no digits.
  Build({{"MID", "1@y"}, {"X-VESKA-SPAM-ID", "abc"}}, "Text");
  ASSERT_TRUE(Run("VIAGRA"));
  std::vector<std::string> lines = HeaderLines();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "X-VESKA-SPAM-ID: abc"));
}

TEST_F(MarkRoute, Routing) {
  struct Case {
    const char* name;
    const char* word;
    bool spamSep;
    bool result;
    bool toResult;
    bool toSpamSep;
  };
  // Spam goes to the separation file when one is open and to the result file otherwise. Good
  // messages go only to the result file. m_written reports writes to the result file alone.
  const Case cases[] = {
      {"SpamWithSeparationFileGoesOnlyThere", "VIAGRA", true, true, false, true},
      {"SpamWithoutSeparationFileStaysInResult", "VIAGRA", false, true, true, false},
      {"SpamWithoutResultStillSeparated", "VIAGRA", true, false, false, true},
      {"GoodMessageToResult", "PROTOKOLL", true, true, true, false},
      {"GoodMessageWithoutResultNowhere", "PROTOKOLL", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing both files first makes a file this case leaves unopened read as empty.
    std::remove(m_dir.file("result").c_str());
    std::remove(m_dir.file("spamsep").c_str());
    Build(kMail, "Text");
    if (c.result) OpenResult();
    if (c.spamSep) OpenSpamSep();
    ASSERT_TRUE(Run(c.word));
    EXPECT_EQ(c.toResult, m_written);
    EXPECT_EQ(c.toResult, !ResultBytes().empty());
    EXPECT_EQ(c.toSpamSep, !SpamSepBytes().empty());
  }
}

// Messages that pass untested or unmarked are written byte for byte as
// they came; only tested news is counted.
TEST_F(MarkRoute, UnmarkedMessages) {
  struct Case {
    const char* name;
    const char* word;
    uint32_t flags;
    bool isMail;
    bool whitelisted;
    bool spam;
    int32_t newsTested;
  };
  // News without ARG_HANDLENEWS and whitelisted messages are not tested. ARG_AUTOREGBAD with
  // ARG_HANDLENEWS tests news without ARG_TEST. A spamicity of exactly 0.9 is not spam, so the
  // step marks only values above it.
  const Case cases[] = {
      {"NewsWithoutHandleNewsUntested", "VIAGRA", ARG_TEST, false, false, false, 0},
      {"NewsWithHandleNewsTested", "VIAGRA", ARG_TEST | ARG_HANDLENEWS, false, false, true, 1},
      {"GoodNewsTestedNotSpam", "PROTOKOLL", ARG_AUTOREGBAD | ARG_HANDLENEWS, false, false, false, 1},
      {"WhitelistedMailNotTested", "VIAGRA", ARG_TEST, true, true, false, 0},
      {"WhitelistedNewsNotCounted", "VIAGRA", ARG_TEST | ARG_HANDLENEWS, false, true, false, 0},
      {"ExactlyThresholdIsNotSpam", "GRENZE", ARG_TEST, true, false, false, 0},
  };
  const std::string plain =
      "EMP: a@b.de\r\nABS: x@y.de\r\nBET: Hallo\r\nMID: 123@y.de\r\nLEN: 4\r\n\r\nText";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_st = RunStatistics();
    m_counts.GoodMsgs = 100;
    m_counts.BadMsgs = 100;
    if (std::string(c.word) == "GRENZE") {
      m_counts.GoodMsgs = 20;  // g 1, b 9 -> probability 0.9
      m_counts.BadMsgs = 10;
    }
    Build(kMail, "Text");
    OpenResult();
    OpenSpamSep();
    ASSERT_TRUE(Run(c.word, c.flags, c.isMail, c.whitelisted));
    EXPECT_EQ(c.spam, m_isSpam);
    EXPECT_EQ(c.spam ? 1 : 0, m_st.SpamMsgs);
    EXPECT_EQ(c.newsTested, m_st.NewsTested);
    if (!c.spam) {
      EXPECT_TRUE(m_written);
      EXPECT_EQ(plain, ResultBytes());
      EXPECT_EQ("", m_snap.SPI);
    }
    // Spam cases leave both files open; closing them here lets the next case open them fresh.
    m_result.Close();
    m_spamSep.Close();
  }
}

TEST_F(MarkRoute, FailedTestWritesNothing) {
  // With the VMs closed the spam test cannot run. The step then returns false, reports to stderr
  // and writes nothing, and m_written stays false.
  m_db.CloseVMs();
  Build(kMail, "Text");
  OpenResult();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Run("VIAGRA"));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(m_written);
  EXPECT_EQ("", ResultBytes());
}

}  // namespace
