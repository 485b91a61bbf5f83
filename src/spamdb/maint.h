// Database maintenance around the buffer run: the word reorganisation, the
// status counts, the pre-read of the file, and the dump of all tables (-x).
//
// None of these runs inside a transaction.  Each writes its own messages
// (errors to stderr and the log, progress and timings to the log only);
// results are bool or the library's code, as each function says.
#pragma once

#include <cstdint>

#include "spamdb/spamdb.h"
#include "config/parms.h"

class cSpamDB;

// Deletes old words counted once and only in one table (cut-off from
// `days`: the words last changed before the day stamp of now minus
// days - 1 days), compacting the file when 2 * goodDeleted reaches
// `vacuumThreshold`.  Logs the counts and the time; false after
// "Fehler beim Reorganisieren der Wortetabellen".  The counts are set as far
// as they were obtained, also on failure.
bool DbWordsReorg(cSpamDB& db, int32_t days, uint32_t vacuumThreshold,
                  uint32_t& goodDeleted, uint32_t& badDeleted);

// Reads the four database counts into `counts` (WordsNot and
// WordsNotHeader are left alone) and writes the status block to the log.
// 0, or the library's code of the first failing query.
int DbStatus(cSpamDB& db, DbCounts& counts);

// Reads the database file once from start to end so the system caches it,
// and logs size, time and throughput.  False when the file is missing or
// cannot be opened.
bool DbPreRead(const char* dbname);

// Throughput of the pre-read in KB per second for `size` bytes read in
// `hsec` hundredths of a second, truncated; 0 when no time was measured.
long PreReadRate(int64_t size, long hsec);

// The page-cache size to open the spam database with: parms.dbpages, or
// 2000 when it is unset.
int32_t DbCachePages(const Parms& parms);

// How many seconds the spam database waits for another run's lock:
// parms.dbtimeout, or the layer's default when it is unset.
int32_t DbBusyTimeout(const Parms& parms);

// Dumps every table of parms.dbname (creating missing tables first) to
// parms.dbdumpfile, or to stdout when that is empty.  Uses DbCachePages
// and sqltracefile.  True when the whole dump was written.
bool DumpDB(const Parms& parms);
