/*
 * Decides for one message whether it is tested, marks spam in the message held in memory, and
 * writes the message either to the spam separation file or to the result buffer.
 */
#include "run/markroute.h"

#include <cstdio>

#include "base/cfile.h"
#include "classify/spamtest.h"
#include "config/parms.h"
#include "report/statistics.h"
#include "zconnect/spamid.h"
#include "zconnect/xpmsg.h"

namespace {

bool WriteTo(cXPMsg& msg, cFile& out) { return msg.WriteRawMsg(out.Stream(), stderr) == 0; }

}  // namespace

bool MarkAndRouteMsg(cRunContext& run, cMsgState& m) {
  m.written = false;
  m.isSpam = false;
  cFile& result = run.files.result;

  // News is passed through untested unless news handling is on.
  if (!run.parms.HandlesMessage(m.isMail)) {
    // Untested messages still go to the result buffer, so the buffer that replaces the input keeps
    // them.
    if (!result.IsOpen()) return true;
    if (!WriteTo(run.msg, result)) return false;
    m.written = true;
    return true;
  }

  if (!m.whitelisted) {
    double spamicity = 0.0;
    if (!SpamTest(run.db, run.bodyWords, m.snap, run.counts, run.parms.stflags, spamicity))
      return false;
    if (!m.isMail) ++run.st.NewsTested;

    // Only a spamicity strictly above kSpamThreshold counts as spam; a whitelisted message is
    // never tested and keeps isSpam false.
    if (spamicity > kSpamThreshold) {
      StampSpamId(run.msg, m.snap);
      MarkAsSpam(run.msg, spamicity, m.snap.SPI, run.parms.betpraefix.c_str());
      ++run.st.SpamMsgs;
      m.isSpam = true;
    }
  }

  // Spam sent to the separation file leaves m.written false, so the loop adds no sort row for it.
  if (m.isSpam && run.spamSepFile.IsOpen()) return WriteTo(run.msg, run.spamSepFile);
  if (!result.IsOpen()) return true;
  if (!WriteTo(run.msg, result)) return false;
  m.written = true;
  return true;
}
