/*
 * Reads the header values the message loop needs into a reusable snapshot, decides mail or news,
 * and logs a snapshot's fields as the opening lines of a message trace. FillHeaderSnapshot must
 * run before LogHeaderTrace has anything to print.
 */
#include "zconnect/snapshot.h"

#include "base/log.h"
#include "zconnect/spamid.h"
#include "zconnect/xpmsg.h"

void FillHeaderSnapshot(const cXPMsg& msg, HeaderSnapshot& snap) {
  auto take = [&msg](const char* name, std::string& out) {
    // A missing header clears the field, so values left over from the previous message never
    // survive.
    const HeaderLine* h = msg.FindHeader(name);
    if (h)
      out.assign(h->value);
    else
      out.clear();
  };
  take("EMP", snap.EMP);
  take("MID", snap.MID);
  take("ABS", snap.ABS);
  take("BET", snap.BET);
  take("EDA", snap.EDA);
  take(kSpamIdHeader, snap.SPI);
  take("OEM", snap.OEM);
  // The read size is the offset difference, truncated to 32 bits.
  snap.size = static_cast<uint32_t>(msg.OfsEnde() - msg.OfsStart());
}

bool IsMailMsg(const cXPMsg& msg) {
  const cHeaders& hs = msg.Headers();
  for (size_t i = 0; i < hs.Count(); ++i) {
    const HeaderLine* h = hs.At(i);
    // Any of the three names alone decides mail; a header without '@' does not count.
    if ((HeaderNameEquals(h->name, "EMP") || HeaderNameEquals(h->name, "KOP") ||
         HeaderNameEquals(h->name, "X-Orig-To")) &&
        h->value.find('@') != std::string::npos)
      return true;
  }
  return false;
}

bool LogHeaderTrace(const HeaderSnapshot& snap) {
  if (!LogPrintf(nullptr, "MID: %s\n", snap.MID.c_str())) return false;
  if (!LogPrintf(nullptr, "EDA: %s\n", snap.EDA.c_str())) return false;
  if (!LogPrintf(nullptr, "ABS: %s\n", snap.ABS.c_str())) return false;
  if (!LogPrintf(nullptr, "EMP: %s\n", snap.EMP.c_str())) return false;
  if (!LogPrintf(nullptr, "OEM: %s\n", snap.OEM.c_str())) return false;
  if (!LogPrintf(nullptr, "BET: %s\n", snap.BET.c_str())) return false;
  // The SPI line is written only when SPI is not empty, so the trace has six or seven lines.
  if (!snap.SPI.empty() && !LogPrintf(nullptr, "SPI: %s\n", snap.SPI.c_str())) return false;
  return true;
}
