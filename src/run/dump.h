// The dump of all tables (-x): the entry of a run that dumps instead of
// handling buffers.
#pragma once

#include "config/parms.h"

// Dumps every table of parms.dbname (creating missing tables first) to
// parms.dbdumpfile, or to stdout when that is empty.  Uses DbCachePages,
// DbBusyTimeout and sqltracefile.  Writes its own messages; true when the
// whole dump was written.
bool DumpDB(const Parms& parms);
