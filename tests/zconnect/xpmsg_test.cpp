// Reading messages from buffer files: header line splitting, the length
// header, bodies, end of file, damaged input and memory reuse.
#include "zconnect/xpmsg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/msgstream.h"

using msgtest::Capture;
using msgtest::FileStream;
using msgtest::Msg;
using msgtest::PipeStream;

namespace {

struct LineCase {
  const char* line;
  const char* name;
  const char* value;
};

// Readable test names: the line with its control bytes spelled out.
std::string Visible(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') out += "\\r";
    else if (*p == '\n') out += "\\n";
    else if (*p == '\t') out += "\\t";
    else out += *p;
  }
  return out;
}
void PrintTo(const LineCase& c, std::ostream* os) { *os << Visible(c.line); }

class HeaderLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(HeaderLineTest, SplitsNameAndValue) {
  const LineCase& c = GetParam();
  FileStream in(std::string(c.line) + "LEN: 0\r\n\r\n");
  Capture err;
  cXPMsg msg;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK) << err.text();
  ASSERT_EQ(msg.Headers().Count(), 2u);
  EXPECT_EQ(msg.Headers().At(0)->name, c.name);
  EXPECT_EQ(msg.Headers().At(0)->value, c.value);
  EXPECT_EQ(err.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderLineTest,
    ::testing::Values(LineCase{"EMP: /A/B\r\n", "EMP", "/A/B"},
                      // The byte behind the colon is dropped whatever it is.
                      LineCase{"EMP:/A/B\r\n", "EMP", "A/B"}, LineCase{"BET:\tx\r\n", "BET", "x"},
                      // These two keep the byte behind the colon (exact name).
                      LineCase{"X-XP-ARC:7\r\n", "X-XP-ARC", "7"}, LineCase{"X_C:abc\r\n", "X_C", "abc"},
                      LineCase{"x-xp-arc:7\r\n", "x-xp-arc", ""},
                      LineCase{"BET:\r\n", "BET", ""}, LineCase{"BET: \r\n", "BET", ""},
                      LineCase{"BET:\n", "BET", ""},
                      // LF-only line ends; later colons belong to the value.
                      LineCase{"ABS: a: b\n", "ABS", "a: b"},
                      LineCase{"Some Name : v\r\n", "Some Name ", "v"},
                      LineCase{"BET: a\r\r\n", "BET", "a"}));

struct LenCase {
  const char* lenLine;  // the length line, CR LF added
  int rc;
  size_t bodyLen;
  const char* errText;  // expected in the error stream ("" = nothing)
};

void PrintTo(const LenCase& c, std::ostream* os) { *os << Visible(c.lenLine); }

class LenHeaderTest : public ::testing::TestWithParam<LenCase> {};

TEST_P(LenHeaderTest, DecidesTheBody) {
  const LenCase& c = GetParam();
  FileStream in(std::string("EMP: x\r\n") + c.lenLine + "\r\n\r\nhello");
  Capture err;
  cXPMsg msg;
  EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), c.rc);
  if (c.rc == RC_OK) {
    EXPECT_EQ(std::string(msg.Body(), msg.BodyLen()), std::string("hello", c.bodyLen));
  }
  if (*c.errText) {
    EXPECT_NE(err.text().find(c.errText), std::string::npos) << err.text();
  } else {
    EXPECT_EQ(err.text(), "");
  }
  // However long the claimed body, only what the file held was allocated.
  EXPECT_LE(msg.BodyCapacity(), 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Lens, LenHeaderTest,
    ::testing::Values(LenCase{"LEN: 5", RC_OK, 5, ""}, LenCase{"LEN:\t5", RC_OK, 5, ""},
                      LenCase{"LEN:    3", RC_OK, 3, ""}, LenCase{"LEN: 4 Bytes", RC_OK, 4, ""},
                      LenCase{"LEN: ", RC_OK, 0, ""},
                      LenCase{"Len: 5", RC_ERR, 0, "Keine Laengenangabe im Header\n"},
                      LenCase{"LEN:5", RC_ERR, 0, "Keine Laengenangabe im Header\n"},
                      LenCase{"LEN: 6", RC_ERR, 0,
                              "Nachrichtenkoerper konnte nicht komplett gelesen werden\n"
                              "Laenge soll sein 6, gelesen wurden 5 Bytes\ngelesen wurde|hello|\n"},
                      LenCase{"LEN: 999999999999999999999999999", RC_ERR, 0,
                              "Laenge soll sein 18446744073709551615, gelesen wurden 5 Bytes\n"},
                      LenCase{"LEN: 9223372036854775807", RC_ERR, 0, "gelesen wurden 5 Bytes\n"},
                      LenCase{"LEN: 4000000000", RC_ERR, 0, "gelesen wurden 5 Bytes\n"},
                      LenCase{"LEN: -5", RC_ERR, 0, "gelesen wurden 5 Bytes\n"}));

// A stream that cannot tell its size is read in bounded pieces: a huge LEN
// fails as a short body without a huge allocation, a large true body is
// read whole.
TEST(ReadMsgTest, StreamWithoutPositionIsReadInBoundedPieces) {
  cXPMsg msg;
  {
    PipeStream in("LEN: 999999999999\r\n\r\nshort");
    Capture err;
    EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_ERR);
    EXPECT_NE(err.text().find("Laenge soll sein 999999999999, gelesen wurden 5 Bytes\n"), std::string::npos);
    EXPECT_LE(msg.BodyCapacity(), 64u * 1024 + 1);
  }
  std::string big(300000, 'x');
  big[123456] = '\0';
  PipeStream in(Msg("", big) + Msg("", "next"));
  Capture err;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(std::string(msg.Body(), msg.BodyLen()), big);
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(std::string(msg.Body(), msg.BodyLen()), "next");
  EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_EOF);
}

TEST(ReadMsgTest, BodyIsTakenAsRawBytes) {
  const std::string body("a\r\n\r\nb\0c\n", 9);
  FileStream in(Msg("EMP: x\r\n", body) + Msg("EMP: y\r\n", "") + Msg("EMP: z\r\n", "zz"));
  Capture err;
  cXPMsg msg;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(std::string(msg.Body(), msg.BodyLen()), body);
  EXPECT_EQ(msg.BodyStoredLen(), body.size() + 1);
  EXPECT_EQ(msg.Body()[msg.BodyLen()], '\0');

  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(msg.FindHeader("EMP")->value, "y");
  EXPECT_EQ(msg.BodyStoredLen(), 1u);

  // The next message starts directly behind the empty line.
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(msg.FindHeader("EMP")->value, "z");
  EXPECT_EQ(std::string(msg.Body(), msg.BodyLen()), "zz");
  EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_EOF);
  EXPECT_EQ(err.text(), "");
}

TEST(ReadMsgTest, OffsetsFrameEachMessage) {
  const std::string a = Msg("EMP: a\r\n", "12345");
  const std::string b = Msg("EMP: b\n", "");
  FileStream in(a + b);
  Capture err;
  cXPMsg msg;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(msg.OfsStart(), 0);
  EXPECT_EQ(msg.OfsEnde(), static_cast<int64_t>(a.size()));
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(msg.OfsStart(), static_cast<int64_t>(a.size()));
  EXPECT_EQ(msg.OfsEnde(), static_cast<int64_t>(a.size() + b.size()));
}

// The end of the file is a clean end only where no further message has
// begun; DOS end-of-file marks behind the last message are no message.
// Anything else cut off by the end of the file is damaged, named by the
// offset where the message began.
TEST(ReadMsgTest, EndOfFile) {
  const std::string one = Msg("EMP: a\r\n", "12345");
  char ofs[32];
  std::snprintf(ofs, sizeof ofs, " at %zX\n", one.size());
  const std::string cutSecond = std::string("Unerwartetes Dateiende im Header") + ofs;
  struct Case {
    const char* what;
    std::string data;
    std::vector<int> rcs;  // results of the reads, in order
    std::string err;
  } cases[] = {
      {"empty file", "", {RC_EOF}, ""},
      {"end-of-file mark only", "\x1A", {RC_EOF}, ""},
      {"end-of-file marks behind the last message", one + "\x1A\x1A", {RC_OK, RC_EOF}, ""},
      {"cut inside a header line", "EMP: x\r\nLEN: 3", {RC_ERR},
       "Unerwartetes Dateiende im Header at 0\n"},
      {"cut behind the length line", "EMP: x\r\nLEN: 3\r\n", {RC_ERR},
       "Unerwartetes Dateiende im Header at 0\n"},
      {"cut inside the empty line", "EMP: x\r\nLEN: 0\r\n\r", {RC_ERR},
       "Unerwartetes Dateiende im Header at 0\n"},
      {"second message cut", one + "EMP: b\r\n", {RC_OK, RC_ERR}, cutSecond},
      {"text that is no message", "Dies ist nur ein Text.\nZweite Zeile.\n", {RC_ERR},
       "fehlerhafte Headerzeile: <Dies ist nur ein Text.\n> at 0\n"
       "fehlerhafte Headerzeile: <Zweite Zeile.\n> at 0\n"
       "Unerwartetes Dateiende im Header at 0\n"},
      {"end-of-file mark before more text", one + "\x1A" + "EMP: b\r\n", {RC_OK, RC_ERR}, cutSecond},
      {"end-of-file mark with a line end", one + "\x1A\r\n", {RC_OK, RC_ERR},
       "fehlerhafte Headerzeile: <\x1A\r\n>" + std::string(ofs) + cutSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileStream in(c.data);
    Capture err;
    cXPMsg msg;
    testing::internal::CaptureStderr();
    for (int rc : c.rcs) EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), rc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.text(), c.err);
  }
}

// A file that holds no messages is not read line by line to its end: past
// 100 malformed lines in one message the message counts as damaged.
TEST(ReadMsgTest, MalformedHeaderLinesAreLimited) {
  struct Case {
    int lines;  // malformed lines in front of LEN
    int rc;
    std::string errTail;
  } cases[] = {{100, RC_OK, "fehlerhafte Headerzeile: <kein Header\r\n> at 0\n"},
               {101, RC_ERR, "Mehr als 100 fehlerhafte Headerzeilen at 0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string headers;
    for (int i = 0; i < c.lines; ++i) headers += "kein Header\r\n";
    FileStream in(Msg(headers, "b"));
    Capture err;
    cXPMsg msg;
    testing::internal::CaptureStderr();
    EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), c.rc);
    testing::internal::GetCapturedStderr();
    const std::string text = err.text();
    ASSERT_GE(text.size(), c.errTail.size());
    EXPECT_EQ(text.substr(text.size() - c.errTail.size()), c.errTail);
  }
}

// A message may have up to 1000000 header lines (LEN counted); one more
// makes it damaged.  The pool grows by doubling, so a message with that
// many lines is read in time linear in its lines.
TEST(ReadMsgTest, HeaderLinesAreLimitedToOneMillion) {
  struct Case {
    int lines;  // header lines in front of LEN
    int rc;
    const char* err;
  } cases[] = {{999999, RC_OK, ""}, {1000000, RC_ERR, "Mehr als 1000000 Headerzeilen at 0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string headers;
    headers.reserve(static_cast<size_t>(c.lines) * 6 + 16);
    for (int i = 0; i < c.lines; ++i) headers += "A: b\r\n";
    FileStream in(Msg(headers, "x") + Msg("EMP: e\r\n", "y"));
    Capture err;
    cXPMsg msg;
    ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), c.rc);
    EXPECT_EQ(err.text(), c.err);
    if (c.rc != RC_OK) continue;
    EXPECT_EQ(msg.Headers().Count(), 1000000u);
    EXPECT_EQ(msg.Headers().At(999998)->value, "b");
    EXPECT_EQ(msg.FindHeader("LEN")->value, "1");
    EXPECT_EQ(msg.HeaderPoolSize(), 50u << 15);  // 50 doubled up to 1638400
    // The next message reuses the records.
    ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
    EXPECT_EQ(msg.Headers().Count(), 2u);
    EXPECT_EQ(msg.HeaderPoolSize(), 50u << 15);
  }
}

TEST(ReadMsgTest, LongValuesAreReadWhole) {
  // Longer than the stream's buffer, so that reading it refills the buffer.
  const std::string longValue(20000, 'v');
  FileStream in(Msg("ABS: " + longValue + "\r\nEMP: e\r\n", "b"));
  Capture err;
  cXPMsg msg;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  ASSERT_EQ(msg.Headers().Count(), 3u);
  EXPECT_EQ(msg.FindHeader("ABS")->value, longValue);
  EXPECT_EQ(msg.FindHeader("EMP")->value, "e");
}

TEST(ReadMsgTest, MalformedLinesAreReportedAndSkipped) {
  // The second line has no colon in its first 511 bytes; its tail (with a
  // colon) must not turn into a header of its own.
  const std::string noColon = std::string(520, 'n') + ": tail\r\n";
  FileStream in(Msg("EMP: a\r\nkein Doppelpunkt\r\n: leer\r\n" + noColon + "BET: b\r\n", "x"));
  Capture err;
  cXPMsg msg;
  testing::internal::CaptureStderr();
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  std::string console = testing::internal::GetCapturedStderr();
  const std::string expected = "fehlerhafte Headerzeile: <kein Doppelpunkt\r\n> at 0\n"
                               "fehlerhafte Headerzeile: <: leer\r\n> at 0\n"
                               "fehlerhafte Headerzeile: <" +
                               std::string(511, 'n') + "> at 0\n";
  EXPECT_EQ(err.text(), expected);
  EXPECT_EQ(console, expected);
  ASSERT_EQ(msg.Headers().Count(), 3u);
  EXPECT_EQ(msg.Headers().At(0)->name, "EMP");
  EXPECT_EQ(msg.Headers().At(1)->name, "BET");
  EXPECT_EQ(msg.Headers().At(2)->name, "LEN");
}

TEST(ReadMsgTest, ReadErrorInHeader) {
  PipeStream in("EMP: a\r\nBET: b\r\nLEN: 1\r\n\r\nx", 10);
  Capture err;
  cXPMsg msg;
  EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_ERR);
  EXPECT_NE(err.text().find("Fehler beim Einlesen eines Headers\n"), std::string::npos);
}

TEST(ReadMsgTest, MissingLenLeavesFileBehindTheHeader) {
  FileStream in("EMP: a\r\n\r\n" + Msg("EMP: b\r\n", "q"));
  Capture err;
  cXPMsg msg;
  EXPECT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_ERR);
  EXPECT_EQ(err.text(), "Keine Laengenangabe im Header\n");
  EXPECT_EQ(msg.FindHeader("EMP")->value, "a");
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(msg.FindHeader("EMP")->value, "b");
}

TEST(ReadMsgTest, LookupAndWalk) {
  FileStream in(Msg("EMP: first\r\nBET: s\r\nemp: second\r\n", ""));
  Capture err;
  cXPMsg msg;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK);
  EXPECT_EQ(msg.FindHeader("emp")->value, "first");
  EXPECT_EQ(msg.FindHeader("bet")->value, "s");
  EXPECT_EQ(msg.FindHeader("BETX"), nullptr);
  EXPECT_EQ(msg.FindHeader("BE"), nullptr);

  std::vector<std::string> walked;
  const char* name;
  const char* value;
  cHeaderCursor cursor(msg);
  for (bool ok = cursor.First(name, value); ok; ok = cursor.Next(name, value))
    walked.push_back(std::string(name) + "=" + value);
  EXPECT_EQ(walked, (std::vector<std::string>{"EMP=first", "BET=s", "emp=second", "LEN=0"}));
  EXPECT_FALSE(cursor.Next(name, value));

  cXPMsg empty;
  cHeaderCursor emptyCursor(empty);
  EXPECT_FALSE(emptyCursor.First(name, value));
  EXPECT_FALSE(emptyCursor.Next(name, value));
}

// One message in memory at a time: after a long buffer the pool holds what
// the message with the most headers needed and the body buffer what the
// largest body needed.
TEST(ReadMsgTest, MemoryFollowsTheLargestMessage) {
  std::string buffer;
  for (int i = 0; i < 10000; ++i) {
    std::string headers = "EMP: a@b\r\nABS: c@d\r\nBET: Nr " + std::to_string(i) + "\r\n";
    int extra = i == 4000 ? 70 : 0;
    for (int k = 0; k < extra; ++k) headers += "X-K" + std::to_string(k) + ": v\r\n";
    size_t bodyLen = i == 7000 ? 5000 : static_cast<size_t>(i % 97);
    buffer += Msg(headers, std::string(bodyLen, 'b'));
  }
  FileStream in(buffer);
  Capture err;
  cXPMsg msg;
  int n = 0;
  size_t poolAfterBig = 0;
  while (msg.ReadMsg(in.get(), err.stream()) == RC_OK) {
    if (++n == 4001) poolAfterBig = msg.HeaderPoolSize();
  }
  EXPECT_EQ(n, 10000);
  EXPECT_EQ(err.text(), "");
  // 74 headers: 50 records doubled once.
  EXPECT_EQ(poolAfterBig, 100u);
  EXPECT_EQ(msg.HeaderPoolSize(), 100u);
  EXPECT_EQ(msg.BodyCapacity(), 5001u);
}

TEST(XPMsgTest, BuiltInMemoryAndDumped) {
  cXPMsg msg;
  msg.AddHeader("EMP", "a@b");
  EXPECT_EQ(msg.SetBody("Hallo\r\nWelt"), 0);
  msg.AddLenHeader();
  EXPECT_EQ(msg.BodyLen(), 11u);
  EXPECT_EQ(msg.FindHeader("LEN")->value, "11");

  Capture out;
  msg.DumpMsg(out.stream());
  EXPECT_EQ(out.text(),
            "--------- Msg-Dump -------------\n"
            "OfsStart: 0 (0x0)\n"
            "OfsEnde : 0 (0x0)\n"
            "---- Dump Anfang cHeaders ----\n"
            "Anzahl Elemente: 2\n"
            "<EMP> <a@b>\n"
            "<LEN> <11>\n"
            "---- Dump Ende cHeaders ----\n");
}

TEST(XPMsgTest, HeaderNameLists) {
  EXPECT_EQ(SplitHeaderNames(";;ABS;;msg;"), (HeaderNameList{"ABS", "msg"}));
  EXPECT_EQ(FullChecksumList(), (HeaderNameList{"ABS", "EMP", "MID", "MSG"}));
  EXPECT_EQ(MsgIdList(), (HeaderNameList{"MID"}));
  EXPECT_EQ(&FullChecksumList(), &FullChecksumList());
}

}  // namespace
