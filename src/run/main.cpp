// Program entry: brings the run up in a fixed order (log, command line,
// configuration, interrupt handling, merge) and turns its outcome into the
// exit code 0 or 1.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "base/log.h"
#include "base/version.h"
#include "base/zdate.h"
#include "config/args.h"
#include "config/cfgfile.h"
#include "config/parms.h"
#include "run/process.h"
#include "run/dump.h"
#include "spamdb/spamdb.h"

namespace {

// Everything after the banner: command line, configuration, merge, and the
// dump or the buffer run.  True on success.
bool Run(int argc, char** argv, const std::string& cfgName, Parms& cmdparms, Parms& cfgparms,
         Parms& DestParms) {
  int firstBuffer = argc;
  if (!scan_args(argc, argv, cmdparms, firstBuffer, cSpamDB::LibraryVersion())) return false;
  const bool haveCfg = !cfgName.empty();
  if (haveCfg && !readcfgfile(cfgName.c_str(), cfgparms)) return false;

  plat::InstallInterruptHandlers(&CtrlCFlag);

  merge_parms(DestParms, cmdparms, haveCfg, cfgparms);
  cmdparms.Reset();
  cfgparms.Reset();

  if (DestParms.flags & ARG_DUMPDB) return DumpDB(DestParms);
  char today[kDayStampLen + 1];
  DayStamp(today);
  return ProcessBuffers(DestParms, argc, argv, firstBuffer, today, CtrlCFlag);
}

// True when the command line asks for the dump on standard output (-x
// without a file name among the options): then only the dump goes there.
bool DumpsToStdout(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i)
    if (std::strcmp(argv[i], "-x") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cfgName;
  std::string logName;
  Parms cmdparms;
  Parms cfgparms;
  Parms DestParms;

  if (PrintHelpOrVersion(argc, argv, cSpamDB::LibraryVersion())) return 0;

  PreScanOption(argc, argv, 'c', cfgName);
  PreScanOption(argc, argv, 'o', logName);

  if (logName.empty() && !cfgName.empty() && !ReadCfgLogfile(cfgName.c_str(), logName)) {
    std::fprintf(stderr, "Fehler beim Lesen der Konfigurationsdatei:<%s>\n", cfgName.c_str());
    return 1;
  }
  if (!OpenLogFile(logName.c_str(), DumpsToStdout(argc, argv) ? stderr : stdout)) {
    std::fprintf(stderr, "Protokolldatei konnte nicht geoeffnet werden\n");
    return 1;
  }
  LogPrintf(nullptr, "%s\n", Banner());

  bool ok = false;
  try {
    ok = Run(argc, argv, cfgName, cmdparms, cfgparms, DestParms);
  } catch (const std::bad_alloc&) {
    // A buffer's own work catches this and rolls back; here only what lies
    // outside a buffer is left, and no buffer is being replaced.
    LogPrintf(stderr, "Nicht genug Speicher\n");
  }
  if (ok) {
    LogPrintf(nullptr, "returning with rc: Okay(0)\n");
    return 0;
  }
  LogPrintf(nullptr, "returning with rc: Error(1)\n");
  return 1;
}
