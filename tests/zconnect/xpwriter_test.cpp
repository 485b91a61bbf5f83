// Writing messages back and the header edits of a tested message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/msgstream.h"
#include "zconnect/xpmsg.h"

using msgtest::Capture;
using msgtest::FileStream;

namespace {

// Reads the first message of `data`.
void ReadFrom(const std::string& data, cXPMsg& msg) {
  // The stream and the error capture end with this helper, so later checks on msg rely on it
  // holding its own copy of what was read.
  FileStream in(data);
  Capture err;
  ASSERT_EQ(msg.ReadMsg(in.get(), err.stream()), RC_OK) << err.text();
}

std::string Written(cXPMsg& msg) {
  Capture out;
  Capture err;
  // WriteRawMsg returns 0 on success; on failure the error text is attached to the expectation.
  EXPECT_EQ(msg.WriteRawMsg(out.stream(), err.stream()), 0) << err.text();
  return out.text();
}

std::vector<std::string> Names(const cXPMsg& msg) {
  std::vector<std::string> names;
  // Names come in stored order, which the header edit tests compare.
  for (size_t i = 0; i < msg.Headers().Count(); ++i) names.push_back(msg.Headers().At(i)->name);
  return names;
}

// Reading normalizes the text: LF-only line ends become CR LF, and the empty BET value is written
// back as "BET: ". X-XP-ARC and X_C keep no space after the colon, and the 14-byte body, NUL
// included, is copied unchanged.
TEST(WriteRawMsgTest, RoundTripKeepsEveryByte) {
  const std::string body("zeile\r\n\r\n\0ende", 14);
  const std::string canonical = "X-XP-ARC:7\r\nX_C:abc\r\nEMP: a@b\r\nBET: \r\nLEN: 14\r\n\r\n" + body;
  // LF-only line ends come out as CR LF.
  const std::string lfOnly = "X-XP-ARC:7\nX_C:abc\nEMP: a@b\nBET:\nLEN: 14\n\n" + body;

  cXPMsg msg;
  ReadFrom(lfOnly, msg);
  std::string first = Written(msg);
  EXPECT_EQ(first, canonical);
  // Through reader and writer twice, as the sorted buffer does.
  ReadFrom(first, msg);
  // A second read and write must give the same bytes, so the written form is stable.
  std::string second = Written(msg);
  EXPECT_EQ(second, canonical);
  ReadFrom(second, msg);
  // Reading the written text again must keep the values of the two headers written without a space
  // after the colon.
  EXPECT_EQ(msg.FindHeader("X-XP-ARC")->value, "7");
  EXPECT_EQ(msg.FindHeader("X_C")->value, "abc");
}

TEST(WriteRawMsgTest, EmptyBodyWritesHeadersOnly) {
  cXPMsg msg;
  ReadFrom("EMP: a\r\nLEN: 0\r\n\r\n", msg);
  EXPECT_EQ(Written(msg), "EMP: a\r\nLEN: 0\r\n\r\n");
}

// OfsWriteStart is the stream position where writing began. It is 10 after the prefix, then 30,
// because the first message took 8 + 8 + 2 + 2 = 20 bytes.
TEST(WriteRawMsgTest, RecordsWhereTheMessageWasWritten) {
  cXPMsg msg;
  ReadFrom("EMP: a\r\nLEN: 2\r\n\r\nxy", msg);
  Capture out;
  Capture err;
  std::fputs("0123456789", out.stream());
  ASSERT_EQ(msg.WriteRawMsg(out.stream(), err.stream()), 0);
  EXPECT_EQ(msg.OfsWriteStart(), 10);
  ASSERT_EQ(msg.WriteRawMsg(out.stream(), err.stream()), 0);
  EXPECT_EQ(msg.OfsWriteStart(), 10 + 20);
}

// An unbuffered output that takes `room` bytes and then fails.
class LimitedOutput {
 public:
  // Writes go through fopencookie with no buffering, so each write reaches Write at once and the
  // failure shows at the write that would pass m_room.
  explicit LimitedOutput(size_t room) : m_room(room) {
    cookie_io_functions_t io{};
    io.write = &LimitedOutput::Write;
    io.seek = &LimitedOutput::Seek;
    m_f = fopencookie(this, "wb", io);
    setvbuf(m_f, nullptr, _IONBF, 0);
  }
  ~LimitedOutput() { std::fclose(m_f); }
  FILE* get() const { return m_f; }

 private:
  // Rejects the whole write when it would pass m_room, so no write counts as partly done.
  static ssize_t Write(void* c, const char*, size_t n) {
    auto* self = static_cast<LimitedOutput*>(c);
    if (self->m_pos + n > self->m_room) return -1;
    self->m_pos += n;
    return static_cast<ssize_t>(n);
  }
  // Only a query of the current position (SEEK_CUR with offset 0) succeeds, and it answers with
  // the bytes taken so far.
  static int Seek(void* c, off64_t* offset, int whence) {
    auto* self = static_cast<LimitedOutput*>(c);
    if (whence != SEEK_CUR || *offset != 0) return -1;
    *offset = static_cast<off64_t>(self->m_pos);
    return 0;
  }
  size_t m_room;
  size_t m_pos = 0;
  FILE* m_f;
};

// The message is "LEN: 3" CR LF (8 bytes), the empty line (2) and the body (3). Room 0 fails at
// the header, room 9 at the empty line, which needs 10, and room 11 at the body, which needs 13;
// in each case WriteRawMsg returns 1.
TEST(WriteRawMsgTest, ReportsWhereWritingFailed) {
  struct Case {
    size_t room;
    const char* errText;
  } cases[] = {
      {0, "Fehler bei der Header-Ausgabe\n"},
      {9, "Fehler bei der Ausgabe der Headerende-Zeile\n"},  // "LEN: 3" CR LF
      {11, "cXPMsg::WriteRawBody: Fehler bei der Msg-Ausgabe\n"},
  };
  for (const Case& c : cases) {
    cXPMsg msg;
    ReadFrom("LEN: 3\r\n\r\nabc", msg);
    LimitedOutput out(c.room);
    Capture err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(msg.WriteRawMsg(out.get(), err.stream()), 1) << c.room;
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.text(), c.errText) << c.room;
    // Only the body failure is also shown on the console.
    EXPECT_EQ(console, c.room == 11 ? c.errText : "") << c.room;
  }
  // With room 13 the whole message fits exactly and writing succeeds.
  cXPMsg msg;
  ReadFrom("LEN: 3\r\n\r\nabc", msg);
  LimitedOutput out(13);
  Capture err;
  EXPECT_EQ(msg.WriteRawMsg(out.get(), err.stream()), 0);
}

TEST(HeaderEditTest, NewHeadersGoInFrontOfTheLastLen) {
  cXPMsg msg;
  ReadFrom("EMP: a\r\nLEN: 1\r\nBET: s\r\nLEN: 3\r\n\r\nabc", msg);
  // New headers go in front of the last LEN, not the first, in the order they were added.
  // SetHeader returns false when it had to add the header and true when it changed one in place.
  EXPECT_FALSE(msg.SetHeader("LEN", "X-VESKA-SPAMICITY", "0.950000"));
  EXPECT_TRUE(msg.AddHeaderIfMissing("LEN", "X-VESKA-SPAM-ID", "42"));
  EXPECT_EQ(Names(msg),
            (std::vector<std::string>{"EMP", "LEN", "BET", "X-VESKA-SPAMICITY", "X-VESKA-SPAM-ID", "LEN"}));

  // Existing headers (found regardless of case) are changed in place or
  // left alone.
  EXPECT_TRUE(msg.SetHeader("LEN", "x-veska-spamicity", "0.990000"));
  // AddHeaderIfMissing finds the existing header under another case and returns false without
  // changing it.
  EXPECT_FALSE(msg.AddHeaderIfMissing("LEN", "X-Veska-Spam-Id", "7"));
  EXPECT_EQ(msg.FindHeader("X-VESKA-SPAMICITY")->value, "0.990000");
  EXPECT_EQ(msg.FindHeader("X-VESKA-SPAM-ID")->value, "42");
  // Neither edit added a header, so the count stays 6.
  EXPECT_EQ(msg.Headers().Count(), 6u);
}

// Without a LEN header each new header is appended, and PrefixSubject adds the missing BET at the
// end too.
TEST(HeaderEditTest, WithoutLenNewHeadersAreAppended) {
  cXPMsg msg;
  msg.AddHeader("EMP", "a");
  msg.SetHeader("LEN", "X-VESKA-SPAMICITY", "1.000000");
  msg.AddHeaderIfMissing("LEN", "X-VESKA-SPAM-ID", "1");
  msg.PrefixSubject("*** SPAM *** ");
  EXPECT_EQ(Names(msg), (std::vector<std::string>{"EMP", "X-VESKA-SPAMICITY", "X-VESKA-SPAM-ID", "BET"}));
}

// Only the first BET, found in any case, gets the prefix, even when it already starts with it.
// With no BET, a new one holding just the prefix is added (an empty one for an empty prefix),
// still in front of LEN.
TEST(HeaderEditTest, PrefixSubject) {
  struct Case {
    const char* headers;
    const char* prefix;
    std::vector<std::string> bets;  // values of all BET headers, in order
  } cases[] = {
      {"BET: Hallo\r\n", "*** SPAM *** ", {"*** SPAM *** Hallo"}},
      {"bet: Hallo\r\nBET: zwei\r\n", "[S] ", {"[S] Hallo", "zwei"}},
      {"BET: *** SPAM *** Hallo\r\n", "*** SPAM *** ", {"*** SPAM *** *** SPAM *** Hallo"}},
      {"EMP: a\r\n", "*** SPAM *** ", {"*** SPAM *** "}},
      {"EMP: a\r\n", "", {""}},
      {"BET: Hallo\r\n", "", {"Hallo"}},
  };
  for (const Case& c : cases) {
    cXPMsg msg;
    ReadFrom(std::string(c.headers) + "LEN: 0\r\n\r\n", msg);
    msg.PrefixSubject(c.prefix);
    std::vector<std::string> bets;
    for (size_t i = 0; i < msg.Headers().Count(); ++i) {
      if (HeaderNameEquals(msg.Headers().At(i)->name, "BET")) bets.push_back(msg.Headers().At(i)->value);
    }
    EXPECT_EQ(bets, c.bets) << c.headers;
    // LEN stays the last header, so an added BET went in front of it.
    EXPECT_EQ(msg.Headers().At(msg.Headers().Count() - 1)->name, "LEN") << c.headers;
  }
}

// CRC-32 of the bytes, computed by the test support code.
uint32_t Crc(const std::string& bytes) { return testutil::Crc32({bytes}); }

// The checksum runs over the values of the listed headers in list order, each occurrence in
// message order (EMP, then emp), with MSG standing for the body. Names match in any case, as "msg"
// shows, and a list that matches nothing gives 0.
TEST(SpamIdChecksumTest, CrcOverListedValuesInListOrder) {
  const std::string body("Text\r\n\0x", 8);
  cXPMsg msg;
  ReadFrom("MID: m1@x\r\nEMP: e1\r\nABS: a@b\r\nemp: e2\r\nLEN: 8\r\n\r\n" + body, msg);
  EXPECT_EQ(msg.SpamIdChecksum(FullChecksumList()), Crc("a@b" "e1" "e2" "m1@x" + body));
  EXPECT_EQ(msg.SpamIdChecksum(MsgIdList()), Crc("m1@x"));
  EXPECT_EQ(msg.SpamIdChecksum(SplitHeaderNames("msg;ABS")), Crc(body + "a@b"));
  EXPECT_EQ(msg.SpamIdChecksum(HeaderNameList{}), 0u);

  // A message with none of the listed headers still checksums its body under MSG.
  cXPMsg noHeaders;
  ReadFrom("BET: x\r\nLEN: 3\r\n\r\nabc", noHeaders);
  EXPECT_EQ(noHeaders.SpamIdChecksum(FullChecksumList()), Crc("abc"));
  EXPECT_EQ(noHeaders.SpamIdChecksum(MsgIdList()), 0u);
}

}  // namespace
