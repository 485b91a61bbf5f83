// The statistics block and the report message appended to a buffer.

#include "report/reportmail.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "base/log.h"
#include "report/statistics.h"
#include "support/clock.h"
#include "support/testutil.h"

namespace {

// 2024-01-15 13:05:09 UTC, 14:05:09 in Central European winter time.
const time_t kFixedNow = 1705323909;

const std::string kSep45 = "---------------------------------------------\r\n";

// Every counter gets its own value so each output line can be told apart. SpamMsgs is 3, so the
// subject count and the "*" marker show. BuzzWordsIgnored at 4000000000 is too wide for the
// 7-character column, and the expected text shows it printed in full.
RunStatistics SampleStatistics() {
  RunStatistics st;
  st.MsgsAll = 1;
  st.MailsAll = 2;
  st.NewsAll = 3;
  st.NewsTested = 4;
  st.NewsRegistered = 5;
  st.Whitelisted = 6;
  st.DupesDeleted = 7;
  st.MsgsIgnoredCons = 8;
  st.SpamMsgs = 3;
  st.WordsProcessed = 1234567;
  st.BuzzWordsIgnored = 4000000000u;
  st.WordsIgnoredMsg = 11;
  st.WordsIgnoredHeader = 12;
  st.WordsNewOrDel = 13;
  st.WordsUpd = 14;
  st.HeaderAll = 15;
  st.HeaderIgnored = 16;
  st.DupeTabRecsDel = 17;
  st.DupeTabInserts = 18;
  // 5*1024+1023 = 6143 bytes; the expected "KB read : 5" shows the conversion cuts the remainder
  // off rather than rounding up to 6.
  st.BytesRead = 5 * 1024 + 1023;
  return st;
}

class ReportMail : public testing::Test {
 protected:
  // Judging by the expected status block, the six counts fill GoodWords 100, BadWords 200,
  // GoodMsgs 30, BadMsgs 40, WordsNot 0 and WordsNotHeader 0 in that order. The report prints the
  // message counts before the word counts.
  void SetUp() override {
    m_parms.logbrett = "/VESKA-Log";
    m_parms.logdomain = "example.org";
    m_counts = {100, 200, 30, 40, 0, 0};
  }
  // g_LogFile is global, so closing it after every test keeps a log opened by one test from
  // receiving the output of the next or adding a log line to its report.
  void TearDown() override { g_LogFile.Close(); }
  // WriteReportMail appends to this file, so a test either fills it first with earlier messages or
  // relies on the fresh temp dir having none.
  std::string Buffer() const { return m_dir.file("PUFFER"); }

  // Pins the current time and the time-zone rule for the fixture's life. In winter that rule is
  // one hour ahead of UTC, so EDA carries UTC with a +01 suffix while BET and MID carry local time
  // one hour later.
  testutil::FixedClock m_clock{"CET-1CEST,M3.5.0,M10.5.0/3", kFixedNow};
  testutil::TempDir m_dir;
  Parms m_parms;
  DbCounts m_counts;
};

TEST_F(ReportMail, MessageBytes) {
  std::string logName = m_dir.file("veska.log");
  ASSERT_NE(nullptr, g_LogFile.Open(logName.c_str(), "wb", false, 0));
  testutil::WriteFile(Buffer(), "EMP: a@b\r\nLEN: 1\r\n\r\nX");

  ASSERT_TRUE(WriteReportMail(m_parms, Buffer().c_str(), m_counts, SampleStatistics()));

  // The body is the statistics block with CR LF ends and a "*" behind SpamMsgs, then the database
  // status, then the log file's name. Its byte count is what the LEN header must carry.
  std::string body =
      testutil::ExpectedVersion() + "  - Filterbericht\r\n" + kSep45 +
      "\r\n"
      "Msgs (all)         :       1\r\n"
      "Mails (all)        :       2\r\n"
      "News (all)         :       3\r\n"
      "NewsTested         :       4\r\n"
      "NewsRegistered     :       5\r\n"
      "Whitelisted        :       6\r\n"
      "DupesDeleted       :       7\r\n"
      "MsgsIgnored (cons) :       8\r\n"
      "SpamMsgs           :       3 *\r\n"
      "WordsProcessed     : 1234567\r\n"
      "BuzzWordsIgnored   : 4000000000\r\n"
      "WordsIgnoredMsg    :      11\r\n"
      "WordsIgnoredHeader :      12\r\n"
      "WordsNewOrDel      :      13\r\n"
      "WordsUpd           :      14\r\n"
      "HeaderAll          :      15\r\n"
      "HeaderIgnored      :      16\r\n"
      "DupeTab RecsDel    :      17\r\n"
      "DupeTab Inserts    :      18\r\n"
      "KB read            :       5\r\n" +
      kSep45 +
      "Status Spam-DB\r\n\r\n"
      "GoodMsgs           :      30\r\n"
      "BadMsgs            :      40\r\n"
      "GoodWords          :     100\r\n"
      "BadWords           :     200\r\n"
      "WordsNot           :       0\r\n"
      "WordsNotHeader     :       0\r\n" +
      kSep45 + "Protokolldatei     : " + logName + "\r\n";
  // The report header follows directly after the existing message, with no gap. MID and ABS both
  // join "veska" to the log domain. The MAILER value ends in a space and ROT is empty.
  std::string expected =
      "EMP: a@b\r\nLEN: 1\r\n\r\nX"
      "EMP: /VESKA-Log\r\n"
      "EDA: 20240115130509W+01\r\n"
      "BET: 14:05 VESKA - Filterbericht    3 SpamMsgs\r\n"
      "MID: 20240115140509@veska.example.org\r\n"
      "ABS: veska@example.org\r\n"
      "MAILER: " + testutil::ExpectedVersion() + " \r\n"
      "ROT: \r\n"
      "LEN: " + std::to_string(body.size()) + "\r\n"
      "\r\n" + body;
  EXPECT_EQ(expected, testutil::ReadFile(Buffer()));

  // Closed before reading so that everything written to the log is in the file.
  g_LogFile.Close();
  std::string log = testutil::ReadFile(logName);
  // The log names the buffer and the board on two lines, the board's line indented to stand under
  // the buffer's name.
  EXPECT_NE(std::string::npos, log.find("Creating Log-Mail in Puffer <" + Buffer() +
                                        ">\n                     Brett  </VESKA-Log>\n"));
}

// The expected subjects fix the exact spacing before the count; a three-digit count ends one
// column further right than a one-digit one. An empty log domain turns into "localhost" in both
// MID and ABS.
TEST_F(ReportMail, HeaderVariants) {
  struct Case {
    const char* name;
    int32_t spamMsgs;
    const char* domain;
    const char* subject;
    const char* mid;
    const char* abs;
  };
  const Case cases[] = {
      {"NoSpam", 0, "example.org", "BET: 14:05 VESKA - Filterbericht    0 SpamMsgs\r\n",
       "MID: 20240115140509@veska.example.org\r\n", "ABS: veska@example.org\r\n"},
      {"ThreeDigitCountWidens", 123, "example.org",
       "BET: 14:05 VESKA - Filterbericht   123 SpamMsgs\r\n",
       "MID: 20240115140509@veska.example.org\r\n", "ABS: veska@example.org\r\n"},
      {"NoDomainMeansLocalHost", 1, "", "BET: 14:05 VESKA - Filterbericht    1 SpamMsgs\r\n",
       "MID: 20240115140509@veska.localhost\r\n", "ABS: veska@localhost\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a buffer, so every find below can only hit this case's report and
    // not a line left by an earlier case.
    std::remove(Buffer().c_str());
    m_parms.logdomain = c.domain;
    RunStatistics st;
    st.SpamMsgs = c.spamMsgs;
    ASSERT_TRUE(WriteReportMail(m_parms, Buffer().c_str(), m_counts, st));
    std::string text = testutil::ReadFile(Buffer());
    EXPECT_NE(std::string::npos, text.find(c.subject));
    EXPECT_NE(std::string::npos, text.find(c.mid));
    EXPECT_NE(std::string::npos, text.find(c.abs));
  }
}

// No log is open here, so the body ends with the separator after the database status and has no
// log file line. 1023 bytes show as 0 KB.
TEST_F(ReportMail, WithoutLogBodyEndsWithSeparator) {
  RunStatistics st;
  st.BytesRead = 1023;
  ASSERT_TRUE(WriteReportMail(m_parms, Buffer().c_str(), m_counts, st));
  std::string text = testutil::ReadFile(Buffer());
  std::string tail = "WordsNotHeader     :       0\r\n" + kSep45;
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
  EXPECT_NE(std::string::npos, text.find("KB read            :       0\r\n"));
}

// DOS end-of-file marks behind the last message are dropped, so the
// report's first line is read as its own; a mark that is body stays.
TEST_F(ReportMail, GoesInFrontOfEndOfFileMarks) {
  // Here LEN 1 makes the 0x1A byte the message's whole body, so it belongs to the message and must
  // not be dropped.
  const std::string msg = "EMP: a@b\r\nLEN: 1\r\n\r\nX";
  const std::string markInBody = "EMP: a@b\r\nLEN: 1\r\n\r\n\x1A";
  struct Case {
    const char* what;
    std::string before;
    std::string kept;  // what stands in front of the report
  } cases[] = {
      {"marks behind the last message", msg + "\x1A\x1A", msg},
      {"marks only", "\x1A", ""},
      {"mark as last body byte", markInBody, markInBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(Buffer(), c.before);
    ASSERT_TRUE(WriteReportMail(m_parms, Buffer().c_str(), m_counts, RunStatistics()));
    // Only the kept bytes and the start of the report header "EMP: " are compared. With marks
    // only, the report starts at offset 0.
    EXPECT_EQ(testutil::ReadFile(Buffer()).substr(0, c.kept.size() + 5), c.kept + "EMP: ");
  }
}

TEST_F(ReportMail, UnopenableBufferIsReported) {
  // The directory "fehlt" does not exist, so the buffer cannot be opened and the error line on
  // stderr names the path.
  std::string name = m_dir.file("fehlt/PUFFER");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteReportMail(m_parms, name.c_str(), m_counts, RunStatistics()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Fehler beim Oeffnen der Datei " + name + "\n"));
}

// A report that cannot be written completely is cut off again, so the
// buffer stays a sequence of whole messages.
TEST_F(ReportMail, PartlyWrittenReportIsRemoved) {
  const std::string original = "EMP: a@b\r\nLEN: 1\r\n\r\nX";
  testutil::WriteFile(Buffer(), original);
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Leaves room for only 100 more bytes, fewer than the report needs, so its writing fails
  // partway. SIGXFSZ is ignored above so the oversize write returns an error instead of killing
  // the process.
  small.rlim_cur = original.size() + 100;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  testing::internal::CaptureStderr();
  bool ok = WriteReportMail(m_parms, Buffer().c_str(), m_counts, SampleStatistics());
  testing::internal::GetCapturedStderr();
  // Limit and signal are restored before the EXPECTs, so a failing check does not leave later
  // tests running under the small limit.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(ok);
  EXPECT_EQ(original, testutil::ReadFile(Buffer()));
}

// PrintStatistics writes the same block to stdout and to the open log, framed by kSeparatorLine,
// with LF ends and no "*" behind SpamMsgs.
TEST(Statistics, Block) {
  testutil::TempDir dir;
  std::string logName = dir.file("veska.log");
  ASSERT_NE(nullptr, g_LogFile.Open(logName.c_str(), "wb", false, 0));
  testing::internal::CaptureStdout();
  PrintStatistics(SampleStatistics());
  std::string out = testing::internal::GetCapturedStdout();
  g_LogFile.Close();
  std::string sep(kSeparatorLine);
  std::string expected = sep +
                         "Msgs (all)         :       1\n"
                         "Mails (all)        :       2\n"
                         "News (all)         :       3\n"
                         "NewsTested         :       4\n"
                         "NewsRegistered     :       5\n"
                         "Whitelisted        :       6\n"
                         "DupesDeleted       :       7\n"
                         "MsgsIgnored (cons) :       8\n"
                         "SpamMsgs           :       3\n"
                         "WordsProcessed     : 1234567\n"
                         "BuzzWordsIgnored   : 4000000000\n"
                         "WordsIgnoredMsg    :      11\n"
                         "WordsIgnoredHeader :      12\n"
                         "WordsNewOrDel      :      13\n"
                         "WordsUpd           :      14\n"
                         "HeaderAll          :      15\n"
                         "HeaderIgnored      :      16\n"
                         "DupeTab RecsDel    :      17\n"
                         "DupeTab Inserts    :      18\n"
                         "KB read            :       5\n" +
                         sep;
  EXPECT_EQ(expected, out);
  EXPECT_EQ(expected, testutil::ReadFile(logName));
}

}  // namespace
