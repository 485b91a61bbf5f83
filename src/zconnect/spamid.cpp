// The spam id of a message and the marks of a spam message.
#include "zconnect/spamid.h"

#include <zlib.h>

#include <cstdio>
#include <limits>

#include "zconnect/xpmsg.h"

namespace {

// New headers go in front of LEN, so that the body length stays the last
// header line of an edited message.
constexpr const char* kAnchor = "LEN";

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

}  // namespace

uint32_t cXPMsg::SpamIdChecksum(const HeaderNameList& list) const {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  for (const std::string& want : list) {
    if (HeaderNameEquals(want, "MSG")) {
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(m_body.get()), BodyLen());
      continue;
    }
    for (size_t i = 0; i < m_headers.Count(); ++i) {
      const HeaderLine* h = m_headers.At(i);
      if (HeaderNameEquals(h->name, want.c_str())) {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(h->value.data()), h->value.size());
      }
    }
  }
  return static_cast<uint32_t>(crc);
}

uint32_t MsgSpamId(const cXPMsg& msg, const HeaderSnapshot& snap) {
  const HeaderLine* id = msg.FindHeader(kSpamIdHeader);
  if (id && !id->value.empty()) return ReadUnsigned(id->value.c_str());
  // A message without MID is identified by sender, receivers and body.
  return msg.SpamIdChecksum(snap.MID.empty() ? FullChecksumList() : MsgIdList());
}

uint32_t StampSpamId(const cXPMsg& msg, HeaderSnapshot& snap) {
  const uint32_t id = MsgSpamId(msg, snap);
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(id));
  snap.SPI = text;
  return id;
}

void MarkAsSpam(cXPMsg& msg, double spamicity, const std::string& spamId, const char* prefix) {
  char spamicityText[64];
  std::snprintf(spamicityText, sizeof spamicityText, "%f", spamicity);
  msg.SetHeader(kAnchor, kSpamicityHeader, spamicityText);
  msg.AddHeaderIfMissing(kAnchor, kSpamIdHeader, spamId.c_str());
  msg.PrefixSubject(prefix ? prefix : "");
}
