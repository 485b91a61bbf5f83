// MarkAndRouteMsg: the decision for one message read in test or autolearn
// mode — test it (unless it is whitelisted, or news without -n), mark spam
// with the spamicity header, the spam id header and the subject prefix,
// and write it to the result buffer or, for spam, to the spam separation
// file.
//
// The edits act on the message in memory; nothing is written before the
// decision is made.  Failures are reported by SpamTest and WriteRawMsg
// (stderr and log); the result is then false.
#pragma once

#include <cstdint>

#include "zconnect/snapshot.h"
#include "report/statistics.h"
#include "spamdb/spamdb.h"

class cXPMsg;
class cSpamDB;
class cWordList;
class cFile;

// Tests, marks and routes `msg`.  `result` is the result output and
// `spamSep` the spam separation file; either is used only when open.
// `betpraefix` is the subject prefix ("" when none).  `written` is set when
// the message went to the result output (cleared at entry); `isSpam` is set
// for spam and cleared otherwise.  Counts NewsTested and SpamMsgs in `st`;
// `snap.SPI` receives the spam id of a spam message.  Returns false when
// the test or a write failed.
bool MarkAndRouteMsg(cXPMsg& msg, cSpamDB& db, cWordList& words, uint32_t flags,
                     uint32_t stflags, bool isMail, cFile& result, const DbCounts& counts,
                     RunStatistics& st, HeaderSnapshot& snap, cFile& spamSep,
                     const char* betpraefix, bool whitelisted, bool& written, bool& isSpam);

// The spam id of `msg`: the value of the first X-VESKA-SPAM-ID header, when
// it has one, read as an unsigned decimal number (0 when it does not begin
// with a digit),
// else the CRC32 over the MID values when `snap.MID` is not empty, else
// over the ABS, EMP and MID values and the body.  The registration's
// consistency checksum is the same number.
uint32_t MsgSpamId(cXPMsg& msg, const HeaderSnapshot& snap);
