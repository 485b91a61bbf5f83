// The configuration file: the quiet LOGFILE pre-pass and the full read into
// a Parms record.  Both report their own errors and return false.
#pragma once

#include <string>

#include "run/parms.h"

// Reads the whole file into `rec` (reset first).
bool readcfgfile(const char* cfgname, Parms& rec);

// Finds the LOGFILE key; `logname` stays empty when the file has none.
bool ReadCfgLogfile(const char* cfgname, std::string& logname);
