// The configuration file: the quiet LOGFILE pre-pass and the full read into
// a Parms record.
//
// The file is a text file of "KEY = value" lines; ';' starts a comment,
// values may be double-quoted.  Each function writes its own messages
// (errors to stderr and the log, the taken-over settings to the log only)
// and returns false on failure.  Nothing here keeps state between calls;
// the strings handed out are owned by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "config/parms.h"

// Reads the whole file into `rec` (reset first).  True when every line was
// read and every known key taken over; unknown keys are reported and
// skipped.  On false `rec` holds the keys taken over so far.
bool readcfgfile(const char* cfgname, Parms& rec);

// Finds the LOGFILE key; `logname` stays empty when the file has none.
// Lines that do not parse are skipped silently; a damaged or overlong line
// ends the search with false.
bool ReadCfgLogfile(const char* cfgname, std::string& logname);

// Longest line, without its line end, that a configuration file may hold.
constexpr int kCfgMaxLineLen = 254;

// What one line of the file holds.
enum CfgLineKind {
  kCfgSkip,   // empty, blanks only, or a comment
  kCfgEntry,  // a key, with or without value
  kCfgError,  // malformed; the message was written unless quiet
};

// Splits one line (line end already removed) into key and value: leading
// blanks and tabs skipped, the key up to blank, tab, '=' or ';', then
// optionally '=' and the value.  A value in double quotes keeps ';' and
// reads "" as one quote; an unquoted value ends at ';'.  Trailing blanks and
// tabs of the value are dropped.  `hasValue` is false for a key alone;
// `key` and `value` are set only for kCfgEntry.  Unless `quiet`, an error
// writes its message to stderr and the log.
CfgLineKind ParseCfgLine(const char* line, long lineNo, bool quiet, std::string& key,
                         bool& hasValue, std::string& value);

// Value conversions; each writes its message and returns false when the
// text is no valid value of its kind.
// Booleans, case ignored: J, JA, 1, Y, YES, TRUE and N, NEIN, 0, NO, FALSE.
bool get_boolvalue(long lineNo, const char* text, bool& out);
// One to twelve decimal digits, no sign, within the signed 32-bit range.
bool get_numvalue(long lineNo, const char* text, int32_t& out);
