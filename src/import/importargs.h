// The command line of veska-import:
//   veska-import Dumpdatei [-d{DBName}] [-o{Datei}] [-m]
// Options are single arguments, '-' and a letter with any value directly
// behind it, before or after the one dump file name; "-" alone names
// standard input.
#pragma once

#include <cstdio>
#include <string>

struct ImportArgs {
  std::string dumpFile;  // "-": standard input
  std::string dbName;    // the database file, spam.db unless -d
  bool merge = false;    // -m
};

// Checks the command line into `args`.  The arguments go to the log.
// Without arguments it prints the usage text to stdout; on wrong usage it
// writes a German message (stderr and the log) and the usage text to
// stderr.  Either way it returns false.  (-o was taken before the log was
// opened; here it is only checked.)
bool ParseImportArgs(int argc, char** argv, ImportArgs& args);

// The usage text.
void PrintImportUsage(FILE* out);
