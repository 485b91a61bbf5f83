// What the message loop reads from a message's headers: mail or news and
// the header snapshot.
#include "zconnect/snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "support/msgstream.h"
#include "zconnect/xpmsg.h"

namespace {

using msgtest::Load;
using msgtest::Msg;

// A message counts as mail when EMP, KOP or X-Orig-To holds an '@', whatever the case of the
// header name; an '@' in ABS alone does not make it mail.
TEST(HandleMsgTest, MailIsRecognisedByAnAtInEmpKopOrXOrigTo) {
  struct Case {
    const char* headers;
    bool mail;
  } cases[] = {
      {"EMP: ute@box.zer\r\n", true},
      {"EMP: /Z-NETZ/TEST\r\n", false},
      {"EMP: /Z-NETZ/TEST\r\nX-Orig-To: ute@box.zer\r\n", true},
      {"EMP: /Z-NETZ/TEST\r\nkop: ute@box.zer\r\n", true},  // any case of the name
      {"EMP: /Z-NETZ/TEST\r\nABS: hans@dorf.zer\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    cXPMsg msg;
    ASSERT_TRUE(Load(msg, Msg(c.headers, "x")));
    EXPECT_EQ(IsMailMsg(msg), c.mail);
  }
}

TEST(HandleMsgTest, SnapshotTakesTheFirstValueOfEachHeader) {
  cXPMsg msg;
  std::string raw = Msg("EMP: a@b\r\nEMP: c@d\r\nbet: Hallo\r\nX-VESKA-SPAM-ID: 42\r\n", "xyz");
  ASSERT_TRUE(Load(msg, raw));
  HeaderSnapshot snap;
  snap.MID = "alt";
  // The snapshot takes the first of two EMP values and empties MID, which held "alt" before. It
  // records size as the whole raw message, headers included.
  FillHeaderSnapshot(msg, snap);
  EXPECT_EQ(snap.EMP, "a@b");
  EXPECT_EQ(snap.BET, "Hallo");
  EXPECT_EQ(snap.SPI, "42");
  EXPECT_EQ(snap.MID, "");
  EXPECT_EQ(snap.size, raw.size());
}

}  // namespace
