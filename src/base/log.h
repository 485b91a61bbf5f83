// The process-wide log file and its one writer, LogPrintf.
//
// LogPrintf writes a formatted text to an optional console target and, when
// the log file is open, to the log as well; stdout/stderr targets are
// flushed.  It returns false when any write failed.  g_LogFile lives for the
// whole process; its stream is valid while open.
#pragma once

#include <cstdio>

#include "base/cfile.h"

// The log file holder (opened by OpenLogFile, closed at exit).
extern cFile g_LogFile;

// The separator line: 78 '-' and a line end.
extern const char* const kSeparatorLine;

// Writes to `target` (may be nullptr: log only) and to the log file.
bool LogPrintf(FILE* target, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes the separator line to `target` and the log.
bool LogSeparator(FILE* target);
// The log file's stream, or nullptr when it is not open.
FILE* LogStream();

// Writes "Fehler: " and the system's text for errno to stderr.
void ReportCrtError();
// Same for a saved error number.
void ReportCrtErrorNo(int errnum);

// Opens the log file: the given name, or "veska.log" beside the executable
// (falling back to ./veska.log when that cannot be opened, which `notice`
// and the log are told once).  Writes the separator, "Protokolldatei: %s
// geoeffnet" and the "Datum" line.
bool OpenLogFile(const char* name, FILE* notice = stdout);
