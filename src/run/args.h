// The command line: the early scan for -c/-o, the full validation into
// cmdparms, and the sort-header list parser shared with the configuration
// file.  All report their errors themselves (stderr and log) and return
// false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "run/parms.h"

// Fills `out` with the value of the first argument "-<letter><value>" (any
// position, value non-empty); empty when there is none.
void PreScanOption(int argc, char** argv, char letter, std::string& out);

// Validates the command line into `cmdparms`; sets `firstBuffer` to the index
// of the first buffer name (argc when -x ran to the end).
bool scan_args(int argc, char** argv, Parms& cmdparms, int& firstBuffer);

// Checks a header list "EMP:BET:EDA" (empty = the default) and stores it in
// `list`, setting ARG_SORTPUFFER in `flags`.
bool ParseSortHeaders(const char* value, uint32_t& flags, cCopyPtr<SortHeaderList>& list);

// The program banner without line end.
extern const char* const kBanner;
