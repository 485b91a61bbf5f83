// The buffer run: checks every buffer name named on the command line, then
// handles the buffers one after another, each in its own database
// transaction.
//
// ProcessBuffers writes its own messages (errors to stderr and the log) and
// returns false on the first failure or when interrupted; every file and
// the database it opened are closed again on every way out.
#pragma once

#include <atomic>
#include <cstdint>

#include "config/parms.h"

// Runs over argv[firstBuffer] .. argv[argc - 1] with the merged parameters.
// `today` is the day stamp of the run ("YYYYMMDD").  `interrupt` is polled
// before each buffer and each message; a run passes the process flag
// CtrlCFlag.  True when every buffer was handled and committed.
bool ProcessBuffers(const Parms& DestParms, int argc, char** argv, int firstBuffer,
                    const char* today, const std::atomic<int32_t>& interrupt);
