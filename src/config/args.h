// The command line: the early scan for -c/-o, the full validation into
// cmdparms, and the sort-header list and trace level parsers shared with
// the configuration file.  All report their errors themselves (stderr and
// log) and return false.
#pragma once

#include <cstdint>
#include <string>

#include "config/parms.h"

// Fills `out` with the value of the first argument "-<letter><value>" (any
// position, value non-empty); empty when there is none.
void PreScanOption(int argc, char** argv, char letter, std::string& out);

// "--help" or "--version" as the first argument, the usual way to ask a
// Linux program for its usage text or its version: writes the usage text
// or the banner line to stdout and returns true (the run then ends with
// 0).  Every other argument, "--helpx" and "--" too, is left to scan_args.
// Nothing is written to the log.  The usage text names the database
// library's version `dbVersion`.
bool PrintHelpOrVersion(int argc, char** argv, const char* dbVersion);

// Validates the command line into `cmdparms`; sets `firstBuffer` to the index
// of the first buffer name (argc when -x ran to the end).  Without
// arguments it prints the usage text, which names the database library's
// version `dbVersion`, and fails.
bool scan_args(int argc, char** argv, Parms& cmdparms, int& firstBuffer, const char* dbVersion);

// Checks a header list "EMP:BET:EDA" (empty = the default) and stores it in
// `list`, setting ARG_SORTPUFFER in `flags`.
bool ParseSortHeaders(const char* value, uint32_t& flags, cCopyPtr<SortHeaderList>& list);

// The trace levels of -y (TRACEBEWERTUNG) and -z (TRACEREG): each of
// `digits` stands for the bit at its position in `bits`; `form` and
// `onlyOne` are the messages for a wrong character and for a second digit.
// The two instances below point to static data only.
struct TraceLevels {
  const char* digits;
  const uint32_t* bits;
  const char* form;
  const char* onlyOne;
};
extern const TraceLevels kTestTraceLevels;
extern const TraceLevels kRegTraceLevels;

// Sets the bit of the one digit in `text` into `field`, which is still 0.
// A wrong character or a second digit writes its message and gives false.
bool ParseTraceLevel(const char* text, const TraceLevels& levels, uint32_t& field);
