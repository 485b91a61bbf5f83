#include "run/markroute.h"

#include <cstdio>
#include <limits>

#include "classify/spamtest.h"
#include "base/cfile.h"
#include "config/parms.h"
#include "zconnect/xpmsg.h"

namespace {

// New headers go in front of LEN, so that the body length stays the last
// header line of an edited message.
constexpr const char* kAnchor = "LEN";
constexpr const char* kSpamicityHeader = "X-VESKA-SPAMICITY";
constexpr const char* kSpamIdHeader = "X-VESKA-SPAM-ID";

// The leading decimal number of `text` after optional blanks; 0 when there
// are no digits, the largest 32-bit value when it does not fit.
uint32_t ReadUnsigned(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

bool WriteTo(cXPMsg& msg, cFile& out) { return msg.WriteRawMsg(out.Stream(), stderr) == 0; }

}  // namespace

uint32_t MsgSpamId(cXPMsg& msg, const HeaderSnapshot& snap) {
  const HeaderLine* id = msg.FindHeader(kSpamIdHeader);
  if (id && !id->value.empty()) return ReadUnsigned(id->value.c_str());
  // A message without MID is identified by sender, receivers and body.
  return msg.SpamIdChecksum(snap.MID.empty() ? FullChecksumList() : MsgIdList());
}

bool MarkAndRouteMsg(cXPMsg& msg, cSpamDB& db, cWordList& words, uint32_t flags,
                     uint32_t stflags, bool isMail, cFile& result, const DbCounts& counts,
                     RunStatistics& st, HeaderSnapshot& snap, cFile& spamSep,
                     const char* betpraefix, bool whitelisted, bool& written, bool& isSpam) {
  written = false;
  isSpam = false;

  // News is passed through untested unless news handling is on.
  if (!isMail && !(flags & ARG_HANDLENEWS)) {
    if (!result.IsOpen()) return true;
    if (!WriteTo(msg, result)) return false;
    written = true;
    return true;
  }

  if (!whitelisted) {
    double spamicity = 0.0;
    if (!SpamTest(db, words, snap, counts, stflags, spamicity)) return false;
    if (!isMail) ++st.NewsTested;

    if (spamicity > kSpamThreshold) {
      uint32_t spamId = MsgSpamId(msg, snap);
      char idText[16];
      std::snprintf(idText, sizeof idText, "%lu", static_cast<unsigned long>(spamId));
      snap.SPI = idText;
      char spamicityText[64];
      std::snprintf(spamicityText, sizeof spamicityText, "%f", spamicity);
      msg.SetHeader(kAnchor, kSpamicityHeader, spamicityText);
      msg.AddHeaderIfMissing(kAnchor, kSpamIdHeader, idText);
      msg.PrefixSubject(betpraefix ? betpraefix : "");
      ++st.SpamMsgs;
      isSpam = true;
    }
  }

  if (isSpam && spamSep.IsOpen()) return WriteTo(msg, spamSep);
  if (!result.IsOpen()) return true;
  if (!WriteTo(msg, result)) return false;
  written = true;
  return true;
}
