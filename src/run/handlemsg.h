// The message loop of one buffer (HandleMsg) and its pieces: the mail/news
// decision, the header snapshot, the whitelist check and the registration
// of one message (HandleMsgRegister).
//
// HandleMsg reads every message of the open input buffer into the one
// reused cXPMsg and does for it what the run mode asks: duplicate test,
// word extraction, spam test with marking and routing, sort row,
// registration, spam copy, duplicate fingerprint, counters and progress
// lines.  It writes its own messages (stderr and log, progress to stdout)
// and returns 0 when the buffer was read to its end, 1 on the first failure,
// on a read error or when the interrupt flag is set.  It neither commits
// nor rolls back: the buffer run decides that from the result.
#pragma once

#include <cstdint>
#include <vector>

#include "zconnect/snapshot.h"
#include "report/statistics.h"
#include "config/parms.h"
#include "spamdb/spamdb.h"

class cXPMsg;
class cWordList;
class cFile;
class cVSKPufSort;

// The loop over one buffer.  `in` is the open input buffer; `result` the
// temporary result buffer (open only in test/autolearn mode with -u);
// `spamFile`, `dupeFile` and `spamSepFile` are used only when open.
// `sorter` is null unless the result buffer is sorted.  `today` is the
// day stamp stored with registered words.
int HandleMsg(const Parms& parms, cXPMsg& msg, cSpamDB& db, cWordList& bodyWords,
              cWordList& headerWords, cFile& in, cFile& result, cFile& spamFile,
              cFile& dupeFile, const char* today, const DbCounts& counts,
              RunStatistics& st, cVSKPufSort* sorter, cFile& spamSepFile);

// Registers or deregisters the words of `words` (body and header words of
// `msg`) as selected by the mode flags; `isMail` says whether `msg` is a
// mail (a registered news message counts as NewsRegistered).  With the consistency check on a
// registration first removes the message from the other class.  `snap.SPI`
// receives the consistency checksum as decimal text; `consDupe` tells that
// the message was already registered (nothing changed).  Writes the
// registration trace with -z1.  Returns false after its message when the
// database failed.
bool HandleMsgRegister(const Parms& parms, cXPMsg& msg, cSpamDB& db, cWordList& words,
                       const char* today, bool isSpam, bool isMail, HeaderSnapshot& snap,
                       RunStatistics& st, bool& consDupe);

// The registration a message gets under `flags`: false when none.  The
// autolearn kind applies only to a message the test found spam.
bool SelectRegKind(uint32_t flags, bool isSpam, RegMode& mode, const char*& label);

// The first whitelist entry that matches `msg`, or null.  Entry values are
// stored upper-cased; the searched text is upper-cased the same way.  Key
// MSG means the body (an empty body never matches); value "*" matches any
// value of a present header (or any non-empty body).
const WhitelistEntry* FindWhitelistMatch(const std::vector<WhitelistEntry>& whitelist,
                                         cXPMsg& msg);
