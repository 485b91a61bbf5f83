// The whitelist of the configuration file, applied to one message.
#pragma once

#include <vector>

#include "config/parms.h"

class cXPMsg;

// The first whitelist entry that matches `msg`, or null.  Entry values are
// stored upper-cased; the searched text is upper-cased the same way.  Key
// MSG means the body (an empty body never matches); value "*" matches any
// value of a present header (or any non-empty body).  The entry handed
// out is one of `whitelist`'s.
const WhitelistEntry* FindWhitelistMatch(const std::vector<WhitelistEntry>& whitelist,
                                         const cXPMsg& msg);
