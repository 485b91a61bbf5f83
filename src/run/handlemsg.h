// The message loop of one buffer (HandleMsg).
//
// HandleMsg reads every message of the open input buffer into the one
// reused cXPMsg and does for it what the run mode asks, in named steps:
// mail or news, whitelist, duplicate test, word extraction, spam test with
// marking and routing and the sort row, registration with the spam copy,
// the duplicate fingerprint, counters and progress lines.  It writes its
// own messages (stderr and log, progress to stdout) and returns 0 when the
// buffer was read to its end, 1 on the first failure, on a read error or
// when the interrupt flag is set.  It neither commits nor rolls back: the
// buffer run decides that from the result.
#pragma once

#include "run/runcontext.h"

// The loop over the buffer `run.files.in`.  `run.files.result` is open
// only in test mode with -u; the spam file, the duplicate file and the spam
// separation file are used only when open; `run.sorter` is null unless
// the result buffer is sorted.
int HandleMsg(cRunContext& run);
