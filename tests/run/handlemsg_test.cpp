// The per-message decisions of the message loop: the whitelist match and
// the registration kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/register.h"
#include "run/whitelist.h"
#include "support/msgstream.h"
#include "zconnect/xpmsg.h"

namespace {

using msgtest::Load;
using msgtest::Msg;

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
