// SpamTest: the spamicity of one message, a number between 0 and 1, from
// the good and bad counts the word store holds for the words of its body
// word list (body and header words merged).  The fifteen words whose
// probability lies farthest from 0.5 are combined the Bayesian way; a
// caller treats a result above 0.9 as spam.
//
// SpamTest keeps nothing between calls; the counts come from the store's
// cached lookup (cSpamDB::LookupWordCounts).  It writes an optional trace
// block to the log file only.
#pragma once

#include <cstdint>

#include "zconnect/snapshot.h"
#include "spamdb/spamdb.h"

class cSpamDB;
class cWordList;

// The message counts as spam when its spamicity is above this (strictly).
constexpr double kSpamThreshold = 0.9;
// Below this many good or bad words the database knows too little to
// judge, and every message gets 0.5.
constexpr int32_t kMinTableWords = 15;

// Computes the spamicity of the message whose words are `words` into
// `spamicity`.  Too small a database (fewer than 15 good or bad words, or
// no registered message at all) or an empty list gives 0.5 without any
// lookup.  `snap` and `stflags` serve the trace only.  Returns false after
// "Fehler oDB.Find..(): ..." on stderr and the log when a lookup failed.
bool SpamTest(cSpamDB& db, const cWordList& words, const HeaderSnapshot& snap,
              const DbCounts& counts, uint32_t stflags, double& spamicity);
