// Database maintenance, status and dump.
#pragma once

#include "run/parms.h"

// Dumps every table of the database named in `parms` to parms.dbdumpfile or
// stdout (-x).  Returns true on success.
bool DumpDB(const Parms& parms);
