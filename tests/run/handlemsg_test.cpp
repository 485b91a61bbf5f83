// The per-message decisions of the message loop: mail or news, the
// whitelist match, the header snapshot and the registration kind.
#include "run/handlemsg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/msgstream.h"
#include "zconnect/snapshot.h"
#include "zconnect/xpmsg.h"

namespace {

using msgtest::Msg;

// Reads the first message of `raw` into `msg`.
bool Load(cXPMsg& msg, const std::string& raw) {
  FILE* f = fmemopen(const_cast<char*>(raw.data()), raw.size(), "rb");
  if (!f) return false;
  int rc = msg.ReadMsg(f, stderr);
  fclose(f);
  return rc == RC_OK;
}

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

TEST(HandleMsgTest, WhitelistMatch) {
  const std::string msgWithBody =
      Msg("EMP: ute@box.zer\r\nABS: Hans@Dorf.zer\r\nABS: spam@x.biz\r\n", "Gr\x81\xe1 aus Bremen\r\n");
  const std::string msgEmpty = Msg("EMP: ute@box.zer\r\nABS: Hans@Dorf.zer\r\n", "");
  struct Case {
    std::string key, value;
    bool emptyBody;
    bool match;
  } cases[] = {
      {"ABS", "DORF", false, true},           // upper-cased value found in the header
      {"ABS", "X.BIZ", false, true},          // a later header of the same name
      {"abs", "*", false, true},              // key compared in any case
      {"ABS", "dorf", false, false},          // stored values are upper case
      {"BET", "*", false, false},             // header missing
      {"MSG", "*", false, true},
      {"MSG", "*", true, false},              // empty body never matches
      {"MSG", "GR\x9a\xe1", false, true},     // umlaut upper-cased, sharp s kept
      {"MSG", "KIEL", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + ":" + c.value);
    cXPMsg msg;
    ASSERT_TRUE(Load(msg, c.emptyBody ? msgEmpty : msgWithBody));
    std::vector<WhitelistEntry> wl = {{"EMP", "NIEMAND"}, {c.key, c.value}};
    const WhitelistEntry* hit = FindWhitelistMatch(wl, msg);
    EXPECT_EQ(hit == &wl[1], c.match);
    if (!c.match) {
      EXPECT_EQ(hit, nullptr);
    }
  }
}

TEST(HandleMsgTest, SnapshotTakesTheFirstValueOfEachHeader) {
  cXPMsg msg;
  std::string raw = Msg("EMP: a@b\r\nEMP: c@d\r\nbet: Hallo\r\nX-VESKA-SPAM-ID: 42\r\n", "xyz");
  ASSERT_TRUE(Load(msg, raw));
  HeaderSnapshot snap;
  snap.MID = "alt";
  FillHeaderSnapshot(msg, snap);
  EXPECT_EQ(snap.EMP, "a@b");
  EXPECT_EQ(snap.BET, "Hallo");
  EXPECT_EQ(snap.SPI, "42");
  EXPECT_EQ(snap.MID, "");
  EXPECT_EQ(snap.size, raw.size());
}

TEST(HandleMsgTest, RegistrationKindFollowsTheFlagOrder) {
  struct Case {
    uint32_t flags;
    bool spam;
    bool any;
    RegMode mode;
    const char* label;
  } cases[] = {
      {ARG_REGGOOD, false, true, REG_GOOD, "insert_as_good"},
      {ARG_REGBAD, false, true, REG_BAD, "insert_as_bad"},
      {ARG_AUTOREGBAD, true, true, REG_BAD, "autoreg_bad"},
      {ARG_AUTOREGBAD, false, false, REG_GOOD, ""},
      {ARG_DEREGGOOD, false, true, DEREG_GOOD, "remove_from_good"},
      {ARG_DEREGBAD, false, true, DEREG_BAD, "remove_from_bad"},
      {ARG_TEST, true, false, REG_GOOD, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    RegMode mode = REG_GOOD;
    const char* label = "";
    EXPECT_EQ(SelectRegKind(c.flags, c.spam, mode, label), c.any);
    if (c.any) {
      EXPECT_EQ(mode, c.mode);
      EXPECT_STREQ(label, c.label);
    }
  }
}

}  // namespace
