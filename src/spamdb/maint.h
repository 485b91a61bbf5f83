// Database maintenance around the buffer run: the word reorganisation, the
// status counts, the pre-read of the file, and the dump of all tables (-x).
// Each writes its own messages; results are bool or the library's code.
#pragma once

#include <cstdint>

#include "report/statistics.h"
#include "run/parms.h"

class cSpamDB;

// Deletes old words counted once and only in one table (cut-off from
// `days`), compacting the file when many good words went.
bool DbWordsReorg(cSpamDB& db, int32_t days, uint32_t vacuumThreshold,
                  uint32_t& goodDeleted, uint32_t& badDeleted);
// Reads the four database counts into `counts` and logs them; 0 or the
// library's code.
int DbStatus(cSpamDB& db, DbCounts& counts);
// Reads the database file once so the system caches it.
bool DbPreRead(const char* dbname);
// Dumps every table of the database named in `parms` to parms.dbdumpfile or
// stdout (-x).  Returns true on success.
bool DumpDB(const Parms& parms);
