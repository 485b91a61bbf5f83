// veska-import: loads a dump of all tables into the spam database.  Opens
// the log as veska does, checks the command line, runs the import and
// turns its outcome into the exit code 0 or 1.
#include <cstdio>
#include <new>
#include <string>

#include "base/log.h"
#include "base/version.h"
#include "config/args.h"
#include "import/importargs.h"
#include "import/importrun.h"

int main(int argc, char** argv) {
  std::string logName;
  PreScanOption(argc, argv, 'o', logName);
  if (!OpenLogFile(logName.c_str())) {
    std::fprintf(stderr, "Protokolldatei konnte nicht geoeffnet werden\n");
    return 1;
  }
  LogPrintf(nullptr, "%s\n", Banner());

  bool ok = false;
  try {
    ImportArgs args;
    ok = ParseImportArgs(argc, argv, args) && RunImport(args);
  } catch (const std::bad_alloc&) {
    // The transaction's holder has rolled back on the way out.
    LogPrintf(stderr, "Nicht genug Speicher, die Spamdatenbank bleibt unveraendert\n");
  }
  LogPrintf(nullptr, ok ? "returning with rc: Okay(0)\n" : "returning with rc: Error(1)\n");
  return ok ? 0 : 1;
}
