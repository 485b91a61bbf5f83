// The registration of one message in the message loop: which kind the run
// mode asks for, the consistency check, and the registration trace.
#pragma once

#include <cstdint>

#include "run/runcontext.h"
#include "spamdb/spamdb.h"

// The registration a message gets under `flags`: false when none.  The
// autolearn kind applies only to a message the test found spam.  `label`
// receives the kind's name for the trace (a static text).
bool SelectRegKind(uint32_t flags, bool isSpam, RegMode& mode, const char*& label);

// Registers or deregisters the words in `run.bodyWords` (body and header
// words of `run.msg`) as the mode flags select; does nothing when they
// select none.  With the consistency check on, a registration first
// removes the message from the other class.  `m.snap.SPI` receives the
// consistency checksum as decimal text; `consDupe` tells that the message
// was already registered (nothing changed).  A registered news message
// counts as NewsRegistered.  Writes the registration trace with -z1.
// Returns false after its message when the store failed.
bool HandleMsgRegister(cRunContext& run, cMsgState& m, bool& consDupe);
