/*
 * Checks the header sort key and the temporary pufsort table that reorders a result buffer of
 * messages. The fixture opens a spam database that traces its SQL. Add writes each message raw to
 * a result file, and AddMsg then stores that message's offset and converted header values as one
 * table row. Sort closes the file and has CreateSortedTmpBuffer copy the messages in table order
 * into a second file. Tests inspect that file, the table rows or the traced SQL. Init must come
 * before AddMsg, and Clear or Dispose reset the table between buffers.
 */
#include "run/pufsort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/cfile.h"
#include "base/log.h"
#include "spamdb/spamdb.h"
#include "support/msgstream.h"
#include "support/testutil.h"
#include "support/trace.h"
#include "zconnect/xpmsg.h"

namespace {

using msgtest::Headers;

// The key is upper-cased and cut at the first NUL. For the subject header BET only, one leading
// marker of "RE: ", "AW: ", "B: ", "S: " or "RE^n: " (n from 1 to 9, any case) is removed. "RE^2:"
// has five bytes, so the marker with its blank cannot match and the text stays.
TEST(SortKeyTest, UpperCasesAndStripsOneReplyMarkerFromTheSubjectOnly) {
  struct Case {
    const char* header;
    std::string value;
    std::string key;
  } cases[] = {
      {"BET", "Re: Test", "TEST"},
      {"BET", "test", "TEST"},
      {"BET", "aw: Frage", "FRAGE"},
      {"BET", "b: x", "X"},
      {"BET", "S: x", "X"},
      {"BET", "RE^2: Antwort", "ANTWORT"},
      {"BET", "re^9: x", "X"},
      {"BET", "RE^0: x", "RE^0: X"},   // only digits 1 to 9
      {"BET", "RE^2:", "RE^2:"},       // marker needs six bytes
      {"BET", "RE: AW: X", "AW: X"},   // one marker only
      {"BET", "Re:Test", "RE:TEST"},   // no blank, no marker
      {"BET", "RE: ", ""},
      {"BET", "", ""},
      {"bet", "Re: x", "X"},           // header name in any case
      {"EMP", "Re: Test", "RE: TEST"}, // other headers keep the marker
      {"EDA", "20050327120000W+01", "20050327120000W+01"},
      {"BET", std::string("Re: Hal\0lo", 10), "HAL"},  // the text ends at a NUL
      // lower-case umlauts ae oe ue become capitals, sharp s stays
      {"BET", "\x84pfel \x94l \x81" "ber \xE1", "\x8E" "PFEL \x99L \x9A" "BER \xE1"},
  };
  // The header and value are streamed on failure so that a failing row names its own case.
  for (const Case& c : cases)
    EXPECT_EQ(cVSKPufSort::SortKey(c.header, c.value), c.key) << c.header << ": " << c.value;
}

class PufSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string e;
    testing::internal::CaptureStdout();  // the new database's table lines
    // Every traced statement goes through the collector callback into sql, which SqlSent searches
    // later.
    const int rc = db.Open(dir.file("spam.db").c_str(), 100, e, testutil::TraceCollector::Callback,
                           &sql);
    // The captured text is thrown away. Capture ends before the assertion so that a failed Open
    // cannot leave stdout captured.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << e;
    ASSERT_NE(result.Open(ResultName().c_str(), "wb", false, 2048), nullptr);
  }

  std::string ResultName() const { return dir.file("result.tmp"); }
  std::string SortedName() const { return dir.file("sorted.tmp"); }

  // Writes one message to the result buffer and adds its row.
  void Add(const Headers& headers, const char* body = "Text") {
    msgtest::SetHeaders(msg, headers);
    msg.SetBody(body);
    // LEN is computed from the body, so it must follow SetBody. The 14-byte body
    // "zwei\r\n\r\nZeilen" gives "LEN: 14".
    msg.AddLenHeader();
    ASSERT_EQ(msg.WriteRawMsg(result.Stream(), stderr), 0);
    // The row records the offset where this message begins in the result file, as the offset test
    // checks with ftell.
    ASSERT_TRUE(sorter.AddMsg(msg));
  }

  // Sorts the result buffer; `ok` tells whether that succeeded.
  bool Sort() {
    // Closing flushes the buffered bytes, so CreateSortedTmpBuffer sees the whole buffer when it
    // opens the file by name.
    result.Close();
    cFile out;
    EXPECT_NE(out.Open(SortedName().c_str(), "wb", false, 2048), nullptr);
    return CreateSortedTmpBuffer(msg, ResultName().c_str(), out, sorter);
  }

  // The values of header `name` in the sorted buffer, in file order.
  std::vector<std::string> SortedValues(const char* name) {
    std::vector<std::string> out;
    cFile in;
    EXPECT_NE(in.Open(SortedName().c_str(), "rb", false, 2048), nullptr);
    cXPMsg m;
    while (m.ReadMsg(in.Stream(), stderr) == RC_OK) {
      const HeaderLine* h = m.FindHeader(name);
      // "-" marks a message that lacks the header, which keeps it apart from an empty value.
      out.push_back(h ? h->value : "-");
    }
    return out;
  }

  // Rows of pufsort, ordered by offset, values joined by '|': the offset
  // with the header columns, or only the header column `only` (0-based).
  std::vector<std::string> TableRows(bool withOffset = true, int only = -1) {
    std::vector<cSortTable::Row> rows;
    std::string e;
    EXPECT_EQ(sorter.Table().ReadRows(rows, e), 0) << e;
    std::vector<std::string> out;
    for (const cSortTable::Row& r : rows) {
      std::vector<std::string> fields;
      if (withOffset) fields.push_back(std::to_string(r.offset));
      for (int c = 0; c < static_cast<int>(r.values.size()); ++c)
        if (only < 0 || c == only) fields.push_back(r.values[c] ? *r.values[c] : "NULL");
      std::string row;
      // For example, offset 0 with /X/Y, HALLO and NULL joins to "0|/X/Y|HALLO|NULL".
      for (size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + fields[i];
      out.push_back(row);
    }
    return out;
  }

  bool SqlSent(const std::string& text) const { return sql.Has(text); }

  // Members are destroyed in reverse order, so the temporary directory goes last, after the
  // database and files inside it.
  testutil::TempDir dir;
  testutil::TraceCollector sql;
  cSpamDB db;
  cFile result;
  cXPMsg msg;
  cVSKPufSort sorter;  // destroyed before the connection
};

// The list order becomes the ORDER BY column order, and fileoffset follows last as the
// tie-breaker.
const std::vector<std::string> kDefaultList = {"EMP", "BET", "EDA"};

TEST_F(PufSortTest, DefaultListSortsByBoardSubjectAndDate) {
  ASSERT_TRUE(sorter.Init(db, kDefaultList));
  Add({{"X-N", "1"}, {"EMP", "/B/X"}, {"BET", "Hallo"}, {"EDA", "20050302"}});
  Add({{"X-N", "2"}, {"EMP", "/A/Y"}, {"BET", "Zeta"}, {"EDA", "20050301"}});
  Add({{"X-N", "3"}, {"EMP", "/B/X"}, {"BET", "Re: hallo"}, {"EDA", "20050301"}});
  Add({{"X-N", "4"}, {"EMP", "/a/y"}, {"BET", "Alpha"}, {"EDA", "20050309"}});
  Add({{"X-N", "5"}, {"BET", "Ohne Brett"}, {"EDA", "20050309"}});  // NULL first
  ASSERT_TRUE(Sort());
  // The keys are upper-cased, so "/a/y" equals "/A/Y", and ALPHA sorts before ZETA, which puts 4
  // before 2. The two /B/X rows share HALLO once the marker is removed, and 20050301 before
  // 20050302 puts 3 before 1. The missing EMP is NULL and sorts first.
  EXPECT_EQ(SortedValues("X-N"), (std::vector<std::string>{"5", "4", "2", "3", "1"}));

  EXPECT_TRUE(SqlSent("CREATE TEMP TABLE pufsort ( fileoffset int,\"EMP\" TEXT,\"BET\" TEXT,\"EDA\" TEXT);"));
  EXPECT_TRUE(SqlSent("SELECT fileoffset FROM pufsort ORDER BY \"EMP\",\"BET\",\"EDA\",fileoffset;"));
}

TEST_F(PufSortTest, RowHoldsWriteOffsetConvertedValuesAndNullForMissingHeaders) {
  ASSERT_TRUE(sorter.Init(db, kDefaultList));
  Add({{"EMP", "/X/Y"}, {"BET", "Re: Hallo"}});
  // This is the file position before the second write, which is where that message begins.
  const long second = static_cast<long>(std::ftell(result.Stream()));
  Add({{"BET", ""}, {"EDA", "20050327120000W+01"}});
  // The first message has no EDA, so it is inserted as NULL. BET loses its marker and is
  // upper-cased.
  EXPECT_TRUE(SqlSent("INSERT INTO pufsort(fileoffset,\"EMP\",\"BET\",\"EDA\") VALUES(0,'/X/Y','HALLO',NULL);"));
  EXPECT_EQ(TableRows(),
            (std::vector<std::string>{"0|/X/Y|HALLO|NULL",
                                      std::to_string(second) + "|NULL||20050327120000W+01"}));
}

TEST_F(PufSortTest, ValueWithQuotesAndSemicolonsIsStoredAsText) {
  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  Add({{"X-N", "1"}, {"BET", "it's; DROP TABLE pufsort; --'"}});
  Add({{"X-N", "2"}, {"BET", "'a''"}});
  Add({{"X-N", "3"}, {"BET", "Hallo"}});
  Add({{"X-N", "4"}, {"BET", "\x94l"}});  // code page 437 bytes pass unchanged
  EXPECT_EQ(TableRows(false, 0),
            (std::vector<std::string>{"IT'S; DROP TABLE PUFSORT; --'", "'A''", "HALLO", "\x99L"}));
  ASSERT_TRUE(Sort());
  // The text compares byte by byte: "'" sorts before letters, and the byte above 0x7F sorts after
  // them.
  EXPECT_EQ(SortedValues("X-N"), (std::vector<std::string>{"2", "3", "1", "4"}));
}

// A header of a damaged buffer may hold a NUL byte: the key is the text
// before it, and the message is still copied whole.
TEST_F(PufSortTest, ValueWithNulSortsByTheTextBeforeIt) {
  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  // The explicit length keeps the NUL and "Anfang" in the string.
  const std::string withNul("Zeta\0Anfang", 11);
  msgtest::SetHeaders(msg, {{"X-N", "1"}, {"BET", ""}});
  // The value is replaced after SetHeaders so that the header holds all eleven bytes.
  msg.FindHeader("BET")->value = withNul;
  msg.SetBody("x");
  msg.AddLenHeader();
  ASSERT_EQ(msg.WriteRawMsg(result.Stream(), stderr), 0);
  ASSERT_TRUE(sorter.AddMsg(msg));
  Add({{"X-N", "2"}, {"BET", "Zeta"}});
  Add({{"X-N", "3"}, {"BET", "Alpha"}});
  ASSERT_TRUE(Sort());
  // Message 1's key is ZETA, equal to message 2's, so buffer order decides between them. ALPHA
  // comes first.
  EXPECT_EQ(SortedValues("X-N"), (std::vector<std::string>{"3", "1", "2"}));
  // The copied header keeps its NUL and the text after it.
  EXPECT_EQ(SortedValues("BET")[1], withNul);
}

// Subjects only: markers are stripped, equal keys keep buffer order.
TEST_F(PufSortTest, SubjectListIgnoresReplyMarkersAndKeepsBufferOrderForEqualKeys) {
  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  const char* subjects[] = {"test",  "Re: Test", "RE^2: Antwort", "RE: AW: X", "AW: Beta",
                            "RE: test", "RE^0: Z", "B: Ceta"};
  int n = 0;
  for (const char* s : subjects) Add({{"X-N", std::to_string(++n)}, {"BET", s}});
  Add({{"X-N", "9"}});  // no subject
  ASSERT_TRUE(Sort());
  // ANTWORT, AW: X, BETA, CETA, RE^0: Z, TEST x3 in buffer order; NULL first
  EXPECT_EQ(SortedValues("X-N"),
            (std::vector<std::string>{"9", "3", "4", "5", "8", "7", "1", "2", "6"}));
}

TEST_F(PufSortTest, OtherHeadersKeepTheirMarkers) {
  ASSERT_TRUE(sorter.Init(db, {"EMP"}));
  Add({{"X-N", "1"}, {"EMP", "RE: Alpha"}});
  Add({{"X-N", "2"}, {"EMP", "Mike"}});
  ASSERT_TRUE(Sort());
  // "RE: ALPHA" keeps its marker, so MIKE sorts first. With the marker removed, 1 would lead.
  EXPECT_EQ(SortedValues("X-N"), (std::vector<std::string>{"2", "1"}));
}

TEST_F(PufSortTest, MessagesSurviveTheCopyByteForByte) {
  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  Add({{"BET", "b"}, {"X-XP-ARC", "7"}}, "zwei\r\n\r\nZeilen");
  Add({{"BET", "a"}}, "");
  ASSERT_TRUE(Sort());
  const std::string sorted = testutil::ReadFile(SortedName());
  // Message a comes first although it was added second. Each message's bytes, including its blank
  // body lines and the missing final line end, are copied unchanged.
  EXPECT_EQ(sorted,
            "BET: a\r\nLEN: 0\r\n\r\n"
            "BET: b\r\nX-XP-ARC:7\r\nLEN: 14\r\n\r\nzwei\r\n\r\nZeilen");
}

TEST_F(PufSortTest, EmptyResultBufferGivesEmptySortedBuffer) {
  ASSERT_TRUE(sorter.Init(db, kDefaultList));
  ASSERT_TRUE(Sort());
  EXPECT_EQ(testutil::ReadFile(SortedName()), "");
}

TEST_F(PufSortTest, ClearEmptiesTheTableForTheNextBuffer) {
  ASSERT_TRUE(sorter.Init(db, kDefaultList));
  Add({{"BET", "x"}});
  // Clear removes the row while the result file still holds the message, so the sorted file is
  // empty. The copy follows table rows, not file content.
  ASSERT_TRUE(sorter.Clear());
  EXPECT_TRUE(TableRows().empty());
  ASSERT_TRUE(Sort());
  EXPECT_EQ(testutil::ReadFile(SortedName()), "");
}

// A row whose offset lies behind the buffer makes the sort fail.
TEST_F(PufSortTest, UnreadableOffsetFailsTheSort) {
  struct Case {
    bool validFirst;
    std::string err;
  } cases[] = {
      {false,
       "cVSKPufSort::GetFirstSortedMsg(): Msg mit Offest 99999 konnte nicht gelesen werden\n"
       "                                 msg->ReadMsg liefert RC_EOF\n"},
      {true,
       "cVSKPufSort::GetNextSortedMsg(): Msg mit Offest 99999 konnte nicht gelesen werden\n"
       "msg->ReadMsg liefert RC_EOF\n"},
  };
  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  for (const Case& c : cases) {
    ASSERT_TRUE(sorter.Clear());
    // Reopening truncates the result file for each case, so offset 99999 always lies beyond its
    // end.
    ASSERT_TRUE(result.Reopen(ResultName().c_str(), "wb", false, 2048) == 0);
    if (c.validFirst) Add({{"BET", "a"}});
    std::string e;
    const std::string z = "Z";
    // AddRow plants a row without any message. Its key "Z" sorts after "A", so in the second case
    // the valid message is read first and the failure comes on the next read.
    ASSERT_EQ(sorter.Table().AddRow(99999, {&z}, e), 0) << e;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Sort());
    // The text names GetFirstSortedMsg or GetNextSortedMsg, depending on which read failed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

TEST_F(PufSortTest, InitFailuresAreReported) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sorter.Init(db, {}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cVSKPufSort::Init(): Keine Header uebergeben\n");

  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  // The table name is fixed, so a second sorter on the same connection fails while the first one's
  // table exists. The error includes the SQL.
  cVSKPufSort second;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(second.Init(db, {"BET"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cVSKPufSort::Init(): Create Temp Table for pufsort failed: table pufsort already "
            "exists\n"
            "sql: CREATE TEMP TABLE pufsort ( fileoffset int,\"BET\" TEXT);\n");
}

TEST_F(PufSortTest, DisposeDropsTheTableOnce) {
  ASSERT_TRUE(sorter.Init(db, kDefaultList));
  Add({{"BET", "x"}});
  EXPECT_TRUE(sorter.Dispose());
  bool exists = true;
  std::string e;
  // probe checks directly whether the table still exists.
  cSortTable probe(db);
  ASSERT_EQ(probe.Exists(exists, e), 0);
  EXPECT_FALSE(exists);
  // A second Dispose finds no table and still succeeds.
  EXPECT_TRUE(sorter.Dispose());  // nothing left to do
  // A new run on the same connection can create it again.
  EXPECT_TRUE(sorter.Init(db, {"BET"}));
}

TEST_F(PufSortTest, CopyIsLogged) {
  ASSERT_TRUE(OpenLogFile(dir.file("veska.log").c_str()));
  ASSERT_TRUE(sorter.Init(db, {"BET"}));
  // No message was added, yet the copy still logs its input and output names.
  ASSERT_TRUE(Sort());
  // Closing the log flushes it before the file is read.
  g_LogFile.Close();
  const std::string log = testutil::ReadFile(dir.file("veska.log"));
  EXPECT_NE(log.find("CreateSortedTmpBuffer\n   Inputfile : " + ResultName() +
                     "\n   Outputfile: " + SortedName() + "\n"),
            std::string::npos)
      << log;
}

}  // namespace
