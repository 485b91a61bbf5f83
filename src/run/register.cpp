/*
 * Registers or deregisters the words of one message in the store for the message loop.
 * SelectRegKind turns the run flags into a registration kind. HandleMsgRegister then stamps the
 * consistency checksum. With the check on, it first removes the message from the opposite class,
 * then makes the requested registration. It adds the outcome to the run statistics and, when the
 * trace flag is set and a log is open, hands the word counts to RegistrationTrace.
 */
#include "run/register.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "config/parms.h"
#include "report/statistics.h"
#include "words/wordlist.h"
#include "zconnect/snapshot.h"
#include "zconnect/spamid.h"

namespace {

void RegistrationTrace(cWordList& words, const char* label, bool consDupe,
                       const HeaderSnapshot& snap, const std::vector<int32_t>& oldCounts) {
  LogSeparator(nullptr);
  if (consDupe) {
    LogPrintf(nullptr, "Msg ignored (cons. Dupe), MsgSize: %u\n", snap.size);
    LogPrintf(nullptr, "Registrierung: %s\n", label);
    LogPrintf(nullptr, "Anz. Worte: %d\n", words.size());
    LogHeaderTrace(snap);
    LogSeparator(nullptr);
    return;
  }
  // Words whose old count was 0 are counted as fresh; oldCounts must hold at least one entry per
  // word.
  const int32_t n = words.size();
  unsigned long fresh = 0;
  for (int32_t i = 0; i < n; ++i)
    if (oldCounts[i] == 0) ++fresh;
  LogPrintf(nullptr, "Registrierung: %s\n", label);
  LogPrintf(nullptr, "Anz. Worte: %d (new/del: %lu) (BuzzWords: %u), MsgSize: %u\n", n, fresh,
            words.BuzzWords(), snap.size);
  LogHeaderTrace(snap);
  const char* text = nullptr;
  int32_t count = 0;
  int32_t i = 0;
  for (bool more = words.First(text, count); more && i < n;
       more = words.Next(text, count), ++i) {
    LogPrintf(nullptr, "%-20s(%d/%5lu) ", text, count,
              static_cast<unsigned long>(static_cast<uint32_t>(oldCounts[i])));
    // Words go three per line. With 7 words, newlines follow indices 2 and 5 and i ends at 7, so
    // the last line gets its newline below; with 6 words, i ends at 6 and no extra newline is
    // written.
    if (i % 3 == 2) LogPrintf(nullptr, "\n");
  }
  if (i % 3 != 0) LogPrintf(nullptr, "\n");
  LogSeparator(nullptr);
}

}  // namespace

bool SelectRegKind(uint32_t flags, bool isSpam, RegMode& mode, const char*& label) {
  // The order decides when several flags are set: REGGOOD, REGBAD, AUTOREGBAD (spam only),
  // DEREGGOOD, DEREGBAD. REGBAD with DEREGGOOD registers as bad, and AUTOREGBAD for a non-spam
  // message falls through to the deregistration flags.
  if (flags & ARG_REGGOOD) {
    mode = REG_GOOD;
    label = "insert_as_good";
  } else if (flags & ARG_REGBAD) {
    mode = REG_BAD;
    label = "insert_as_bad";
  } else if ((flags & ARG_AUTOREGBAD) && isSpam) {
    mode = REG_BAD;
    label = "autoreg_bad";
  } else if (flags & ARG_DEREGGOOD) {
    mode = DEREG_GOOD;
    label = "remove_from_good";
  } else if (flags & ARG_DEREGBAD) {
    mode = DEREG_BAD;
    label = "remove_from_bad";
  } else {
    return false;
  }
  return true;
}

bool HandleMsgRegister(cRunContext& run, cMsgState& m, bool& consDupe) {
  consDupe = false;
  RegMode mode;
  const char* label;
  if (!SelectRegKind(run.parms.flags, m.isSpam, mode, label)) return true;
  const bool check = (run.parms.flags & ARG_NOCONSIST) == 0;
  // The checksum is computed once, before either store call, so the undo and the registration
  // carry the same value.
  const uint32_t crc = StampSpamId(run.msg, m.snap);

  std::string err;
  int rc = 0;
  if (check && (mode == REG_GOOD || mode == REG_BAD)) {
    // The message may stand in the other class; that registration goes.
    const RegRequest undo{mode == REG_GOOD ? DEREG_BAD : DEREG_GOOD, run.today, true, crc};
    RegOutcome undone;
    rc = run.db.InsertMsg(run.bodyWords, undo, undone, err);
  }
  RegOutcome out;
  // A failed undo skips the registration itself and ends on the same error message.
  if (rc == 0)
    rc = run.db.InsertMsg(run.bodyWords, RegRequest{mode, run.today, check, crc}, out, err);
  if (rc != 0) {
    LogPrintf(stderr, "Fehler oDB.InsertMsg(): %s\n", err.c_str());
    return false;
  }
  if (out.skipped) ++run.st.MsgsIgnoredCons;
  run.st.WordsUpd += static_cast<int32_t>(out.updatedWords);
  run.st.WordsNewOrDel += static_cast<int32_t>(out.newWords);
  consDupe = out.skipped;

  if ((run.parms.wtflags & TRC_REGWORDS) && LogStream())
    RegistrationTrace(run.bodyWords, label, out.skipped, m.snap, out.oldCounts);
  if (!m.isMail && !out.skipped) ++run.st.NewsRegistered;
  return true;
}
