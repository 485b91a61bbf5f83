#include "run/handlemsg.h"

#include <cstdio>
#include <string>

#include "base/log.h"
#include "config/parms.h"
#include "platform/platform.h"
#include "report/statistics.h"
#include "run/markroute.h"
#include "run/pufsort.h"
#include "run/register.h"
#include "run/whitelist.h"
#include "spamdb/spamdb.h"
#include "words/wordlist.h"
#include "zconnect/snapshot.h"
#include "zconnect/xpmsg.h"

namespace {

// Items per `hsec` hundredths of a second, per second.
long Rate(long count, long hsec) {
  if (hsec == 0) return 0;
  return static_cast<long>(static_cast<double>(count) / static_cast<double>(hsec) * 100.0);
}

// The per-call counters of the progress lines.
struct Progress {
  int64_t start = 0;
  int64_t checkpoint = 0;
  int32_t msgs = 0;
  int32_t words = 0;
  int32_t checkWords = 0;
};

// The totals since the start of the loop on stdout.
void PrintTotals(const Progress& p, long all) {
  std::fprintf(stdout, "Msg: %5d, Ges. Msg/s: %5ld, Ges. Worte: %7d, W/s: %4ld\n", p.msgs,
               Rate(p.msgs, all), p.words, Rate(p.words, all));
}

void CountMessage(Progress& p, int32_t words) {
  ++p.msgs;
  p.words += words;
  p.checkWords += words;
  if (p.msgs % 100 != 0) return;
  long cur = plat::HsecSince(p.checkpoint);
  PrintTotals(p, plat::HsecSince(p.start));
  std::fprintf(stdout, "            Akt. Msg/s: %5ld, Akt. Worte: %7d, W/s: %4ld\n",
               Rate(100, cur), p.checkWords, Rate(p.checkWords, cur));
  std::fflush(stdout);
  p.checkpoint = plat::ClockMs();
  p.checkWords = 0;
}

// Mail or news, with its counter.
void SortMailOrNews(cRunContext& run, cMsgState& m) {
  m.isMail = IsMailMsg(run.msg);
  if (m.isMail)
    ++run.st.MailsAll;
  else
    ++run.st.NewsAll;
}

// The whitelist: a match is counted and traced.
void CheckWhitelist(cRunContext& run, cMsgState& m) {
  const WhitelistEntry* wl = FindWhitelistMatch(run.parms.whitelist, run.msg);
  m.whitelisted = wl != nullptr;
  if (!m.whitelisted) return;
  ++run.st.Whitelisted;
  LogSeparator(nullptr);
  LogPrintf(nullptr, "MsgTest: WhiteListed (%s: %s), MsgSize: %u\n", wl->key.c_str(),
            wl->value.c_str(), m.snap.size);
  LogHeaderTrace(m.snap);
  LogSeparator(nullptr);
}

// In test mode with -f, news that is not whitelisted is looked up by its
// fingerprint; a duplicate goes to the duplicate file instead of the
// result.  False when the lookup failed.
bool CheckDuplicate(cRunContext& run, cMsgState& m) {
  const Parms& p = run.parms;
  m.isDupe = false;
  m.dupeChecked = !m.isMail && !m.whitelisted && p.TestMode() && (p.flags & ARG_DUPECHECK);
  if (!m.dupeChecked) return true;
  const bool trace = !(p.stflags == TRC_TSTNOTRACE && p.wtflags == TRC_REGNOTRACE);
  if (!DupeTest(run.msg, run.db, m.snap, trace, m.isDupe, m.fingerprint)) return false;
  if (m.isDupe) {
    ++run.st.DupesDeleted;
    if (run.files.dupeFile.IsOpen()) run.msg.WriteRawMsg(run.files.dupeFile.Stream(), stderr);
  }
  return true;
}

// The body words (without the MIME boundary lines) and the header words,
// merged into run.bodyWords.
void ExtractWords(cRunContext& run) {
  int32_t headerCount = 0, skippedCount = 0;
  ExtractMessageWords(run.msg, run.bodyWords, run.headerWords, run.parms.betpraefix.c_str(),
                      headerCount, skippedCount);
  run.st.HeaderAll += headerCount;
  run.st.HeaderIgnored += skippedCount;
}

// In test mode: the spam test with marking and routing, and the sort row of
// a message written to the result buffer.
bool TestAndRoute(cRunContext& run, cMsgState& m) {
  m.isSpam = false;
  if (!run.parms.TestMode()) return true;
  if (!MarkAndRouteMsg(run, m)) return false;
  return !(m.written && run.sorter && (run.parms.flags & ARG_SORTPUFFER) &&
           !run.sorter->AddMsg(run.msg));
}

// The registration the mode asks for (none for news without -n), and the
// copy of a newly registered spam message to the spam file.
bool RegisterMsg(cRunContext& run, cMsgState& m) {
  if (!run.parms.HandlesMessage(m.isMail)) return true;
  bool consDupe = false;
  if (!HandleMsgRegister(run, m, consDupe)) return false;
  if (!consDupe && (m.isSpam || (run.parms.flags & ARG_REGBAD)) && run.files.spamFile.IsOpen())
    run.msg.WriteRawMsg(run.files.spamFile.Stream(), stderr);
  return true;
}

// The fingerprint of a news message the duplicate test let through.
bool StoreFingerprint(cRunContext& run, const cMsgState& m) {
  if (!m.dupeChecked) return true;
  if (!StoreDupe(run.db, m.fingerprint, m.snap.EDA)) return false;
  ++run.st.DupeTabInserts;
  return true;
}

// Everything the loop does with the message just read.  False on the
// first failing step.
bool HandleOneMsg(cRunContext& run, cMsgState& m) {
  run.st.BytesRead += static_cast<int32_t>(run.msg.OfsEnde() - run.msg.OfsStart());
  run.bodyWords.Clear();
  SortMailOrNews(run, m);
  FillHeaderSnapshot(run.msg, m.snap);
  CheckWhitelist(run, m);
  if (!CheckDuplicate(run, m)) return false;
  if (!m.isDupe) {
    ExtractWords(run);
    if (!TestAndRoute(run, m) || !RegisterMsg(run, m) || !StoreFingerprint(run, m)) return false;
  }
  ++run.st.MsgsAll;
  run.st.WordsProcessed += run.bodyWords.size();
  run.st.BuzzWordsIgnored += run.bodyWords.BuzzWords();
  return true;
}

// The end of the loop: a read error is shown with the message as far as it
// was read, and the totals are printed.
void ReportLoopEnd(cRunContext& run, int rc, const Progress& prog) {
  if (rc == RC_ERR) {
    std::fprintf(stderr, "Es ist ein Fehler aufgetreten, siehe Logdatei\n");
    std::fflush(stderr);
    if (FILE* log = LogStream()) run.msg.DumpMsg(log);
  }
  long all = plat::HsecSince(prog.start);
  PrintTotals(prog, all);
  std::fflush(stdout);
  LogPrintf(nullptr, "Ges. Msg: %5d, Ges. Msg/s: %5ld, Ges. Worte: %7d, W/s: %4ld\n", prog.msgs,
            Rate(prog.msgs, all), prog.words, Rate(prog.words, all));
}

}  // namespace

int HandleMsg(cRunContext& run) {
  // The reader's diagnostics belong in the log; the console is told to
  // look there.
  FILE* readErr = LogStream() ? LogStream() : stderr;
  FILE* in = run.files.in.Stream();

  Progress prog;
  prog.start = prog.checkpoint = plat::ClockMs();
  cMsgState m;

  int rc = run.msg.ReadMsg(in, readErr);
  while (rc == RC_OK) {
    if (run.Interrupted()) {
      LogPrintf(stderr, "\nControl+C pressed. Aborting.\n\n");
      std::fflush(stderr);
      return 1;
    }
    if (!HandleOneMsg(run, m)) return 1;
    CountMessage(prog, run.bodyWords.size());
    rc = run.msg.ReadMsg(in, readErr);
  }
  ReportLoopEnd(run, rc, prog);
  return rc == RC_EOF ? 0 : 1;
}
