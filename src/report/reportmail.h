// WriteReportMail: the report message ("Filterbericht") with the run's
// statistics and the database counts, appended to a buffer for the report
// board, so that the user finds it among the imported messages.
//
// The function owns the buffer file and the message it builds for the
// length of the call; both are closed/freed on every way out.  Open
// failures are reported by cFile, write failures by WriteRawMsg (stderr).
#pragma once

#include <cstdint>

#include "report/statistics.h"
#include "spamdb/spamdb.h"
#include "config/parms.h"

// The domain of the report's MID and ABS when LOGDOMAIN is empty.
extern const char* const kDefaultReportDomain;

// Appends one report message for board `parms.logbrett` to the buffer file
// `bufferName`.  Returns true when it was written.
bool WriteReportMail(const Parms& parms, const char* bufferName, const DbCounts& counts,
                     const RunStatistics& st);
