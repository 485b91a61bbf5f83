#include "run/handlemsg.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "base/cfile.h"
#include "base/log.h"
#include "base/upcase.h"
#include "classify/spamtest.h"
#include "platform/platform.h"
#include "run/markroute.h"
#include "run/pufsort.h"
#include "words/wordlist.h"
#include "zconnect/snapshot.h"
#include "zconnect/xpmsg.h"

namespace {

// Items per `hsec` hundredths of a second, per second.
long Rate(long count, long hsec) {
  if (hsec == 0) return 0;
  return static_cast<long>(static_cast<double>(count) / static_cast<double>(hsec) * 100.0);
}

// Whether `needle` occurs in the upper-cased `text`.  `scratch` is reused
// for the upper-cased copy.
bool ContainsUpper(const std::string& text, const std::string& needle, std::string& scratch) {
  scratch = text;
  UpperCase437(scratch);
  return scratch.find(needle) != std::string::npos;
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
    if (i % 3 == 2) LogPrintf(nullptr, "\n");
  }
  if (i % 3 != 0) LogPrintf(nullptr, "\n");
  LogSeparator(nullptr);
}

}  // namespace

bool SelectRegKind(uint32_t flags, bool isSpam, RegMode& mode, const char*& label) {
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

const WhitelistEntry* FindWhitelistMatch(const std::vector<WhitelistEntry>& whitelist,
                                         cXPMsg& msg) {
  std::string scratch;
  std::string upperBody;  // filled by the first MSG entry that needs it
  const cHeaders& hs = msg.Headers();
  for (const WhitelistEntry& e : whitelist) {
    if (HeaderNameEquals(e.key, "MSG")) {
      if (msg.BodyLen() == 0) continue;
      if (e.value == "*") return &e;
      if (upperBody.empty()) {
        upperBody.assign(msg.Body(), msg.BodyLen());
        UpperCase437(upperBody);
      }
      if (upperBody.find(e.value) != std::string::npos) return &e;
      continue;
    }
    for (size_t i = 0; i < hs.Count(); ++i) {
      const HeaderLine* h = hs.At(i);
      if (!HeaderNameEquals(h->name, e.key.c_str())) continue;
      if (e.value == "*" || ContainsUpper(h->value, e.value, scratch)) return &e;
    }
  }
  return nullptr;
}

bool HandleMsgRegister(const Parms& parms, cXPMsg& msg, cSpamDB& db, cWordList& words,
                       const char* today, bool isSpam, bool isMail, HeaderSnapshot& snap,
                       RunStatistics& st, bool& consDupe) {
  consDupe = false;
  RegMode mode;
  const char* label;
  if (!SelectRegKind(parms.flags, isSpam, mode, label)) return true;
  const bool check = (parms.flags & ARG_NOCONSIST) == 0;

  const uint32_t crc = MsgSpamId(msg, snap);
  char num[16];
  std::snprintf(num, sizeof num, "%lu", static_cast<unsigned long>(crc));
  snap.SPI = num;

  std::string err;
  int rc = 0;
  if (check && (mode == REG_GOOD || mode == REG_BAD)) {
    RegRequest undo{mode == REG_GOOD ? DEREG_BAD : DEREG_GOOD, today, true, crc};
    RegOutcome ignored;
    rc = db.InsertMsg(words, undo, ignored, err);
  }
  RegOutcome out;
  if (rc == 0) rc = db.InsertMsg(words, RegRequest{mode, today, check, crc}, out, err);
  if (rc != 0) {
    LogPrintf(stderr, "Fehler oDB.InsertMsg(): %s\n", err.c_str());
    return false;
  }
  const bool skipped = out.skipped;
  const uint32_t updated = out.updatedWords, fresh = out.newWords;
  if (skipped) ++st.MsgsIgnoredCons;
  st.WordsUpd += static_cast<int32_t>(updated);
  st.WordsNewOrDel += static_cast<int32_t>(fresh);
  consDupe = skipped;

  if ((parms.wtflags & TRC_REGWORDS) && LogStream())
    RegistrationTrace(words, label, skipped, snap, out.oldCounts);
  if (!isMail && !skipped) ++st.NewsRegistered;
  return true;
}

int HandleMsg(const Parms& parms, cXPMsg& msg, cSpamDB& db, cWordList& bodyWords,
              cWordList& headerWords, cFile& in, cFile& result, cFile& spamFile,
              cFile& dupeFile, const char* today, const DbCounts& counts,
              RunStatistics& st, cVSKPufSort* sorter, cFile& spamSepFile) {
  const uint32_t flags = parms.flags;
  const bool testMode = parms.TestMode();
  const bool dupeTrace = !(parms.stflags == TRC_TSTNOTRACE && parms.wtflags == TRC_REGNOTRACE);
  // The reader's diagnostics belong in the log; the console is told to
  // look there.
  FILE* readErr = LogStream() ? LogStream() : stderr;

  Progress prog;
  prog.start = prog.checkpoint = plat::ClockMs();
  HeaderSnapshot snap;
  std::string crcText;

  int rc = msg.ReadMsg(in.Stream(), readErr);
  while (rc == RC_OK) {
    if (CtrlCFlag.load() != 0) {
      LogPrintf(stderr, "\nControl+C pressed. Aborting.\n\n");
      std::fflush(stderr);
      return 1;
    }
    st.BytesRead += static_cast<int32_t>(msg.OfsEnde() - msg.OfsStart());
    bodyWords.Clear();

    const bool isMail = IsMailMsg(msg);
    if (isMail)
      ++st.MailsAll;
    else
      ++st.NewsAll;

    FillHeaderSnapshot(msg, snap);

    const WhitelistEntry* wl = FindWhitelistMatch(parms.whitelist, msg);
    const bool whitelisted = wl != nullptr;
    if (whitelisted) {
      ++st.Whitelisted;
      LogSeparator(nullptr);
      LogPrintf(nullptr, "MsgTest: WhiteListed (%s: %s), MsgSize: %u\n", wl->key.c_str(),
                wl->value.c_str(), snap.size);
      LogHeaderTrace(snap);
      LogSeparator(nullptr);
    }

    const bool dupeCheck = !isMail && !whitelisted && testMode && (flags & ARG_DUPECHECK);
    bool isDupe = false;
    if (dupeCheck) {
      if (!DupeTest(msg, db, snap, dupeTrace, isDupe, crcText)) return 1;
      if (isDupe) {
        ++st.DupesDeleted;
        if (dupeFile.IsOpen()) msg.WriteRawMsg(dupeFile.Stream(), stderr);
      }
    }

    if (!isDupe) {
      const HeaderLine* boundary = msg.FindHeader("X-XP-Boundary");
      bodyWords.SetBoundary(boundary ? boundary->value.c_str() : "");
      bodyWords.AddText(msg.Body(), kBodySeparators, kMinWordLen, kMaxWordLen);
      int32_t headerCount = 0, skippedCount = 0;
      ExtractHeaderWords(msg, headerWords, parms.betpraefix.c_str(), headerCount, skippedCount);
      st.HeaderAll += headerCount;
      st.HeaderIgnored += skippedCount;
      bodyWords.MergeFrom(headerWords);

      bool isSpam = false;
      if (testMode) {
        bool written = false;
        if (!MarkAndRouteMsg(msg, db, bodyWords, flags, parms.stflags, isMail, result, counts,
                             st, snap, spamSepFile, parms.betpraefix.c_str(), whitelisted,
                             written, isSpam))
          return 1;
        if (written && sorter && (flags & ARG_SORTPUFFER) && !sorter->AddMsg(msg)) return 1;
      }

      const bool newsSkipped = !isMail && (flags & ARG_HANDLENEWS) == 0;
      if (!newsSkipped) {
        // Does nothing when the mode asks for no registration.
        bool consDupe = false;
        if (!HandleMsgRegister(parms, msg, db, bodyWords, today, isSpam, isMail, snap, st,
                               consDupe))
          return 1;
        if (!consDupe && (isSpam || (flags & ARG_REGBAD)) && spamFile.IsOpen())
          msg.WriteRawMsg(spamFile.Stream(), stderr);
      }

      if (dupeCheck) {
        if (!StoreDupe(db, crcText, snap.EDA)) return 1;
        ++st.DupeTabInserts;
      }
    }

    ++st.MsgsAll;
    st.WordsProcessed += bodyWords.size();
    st.BuzzWordsIgnored += bodyWords.BuzzWords();
    CountMessage(prog, bodyWords.size());

    rc = msg.ReadMsg(in.Stream(), readErr);
  }

  if (rc == RC_ERR) {
    std::fprintf(stderr, "Es ist ein Fehler aufgetreten, siehe Logdatei\n");
    std::fflush(stderr);
    if (FILE* log = LogStream()) msg.DumpMsg(log);
  }
  long all = plat::HsecSince(prog.start);
  PrintTotals(prog, all);
  std::fflush(stdout);
  LogPrintf(nullptr, "Ges. Msg: %5d, Ges. Msg/s: %5ld, Ges. Worte: %7d, W/s: %4ld\n", prog.msgs,
            Rate(prog.msgs, all), prog.words, Rate(prog.words, all));
  return rc == RC_EOF ? 0 : 1;
}
