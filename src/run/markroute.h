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

#include "run/runcontext.h"

// Tests, marks and routes `run.msg`, whose facts `m` the loop has
// gathered (isMail, whitelisted, the snapshot).  The result buffer
// (`run.files.result`) and the spam separation file are used only when
// open.  Sets `m.written` when the message went to the result buffer and
// `m.isSpam` for spam (both cleared at entry); `m.snap.SPI` receives the
// spam id of a spam message.  Counts NewsTested and SpamMsgs.  Returns
// false when the test or a write failed.
bool MarkAndRouteMsg(cRunContext& run, cMsgState& m);
