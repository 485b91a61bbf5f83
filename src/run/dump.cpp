// The dump of all tables (-x).
#include "run/dump.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/cfile.h"
#include "base/log.h"
#include "base/sqltrace.h"
#include "platform/platform.h"
#include "spamdb/spamdb.h"

bool DumpDB(const Parms& parms) {
  const char* dbname = parms.dbname.c_str();
  plat::FileStatus fs;
  if (!plat::Stat(dbname, fs)) {
    const int en = errno;
    LogPrintf(stderr, "Die Datenbankdatei %s existiert nicht\n", dbname);
    LogPrintf(nullptr, "Die Datenbankdatei %s existiert nicht, errno: %d\n", dbname, en);
    return false;
  }
  LogPrintf(nullptr, "Datenbankdatei %s existiert, size: %ld KB\n", dbname,
            static_cast<long>(fs.size / 1024));
  LogPrintf(nullptr, "SQLite-Version: %s\n", cSpamDB::LibraryVersion());

  // "-xspam.db" would truncate the database it is about to read.
  if (!parms.dbdumpfile.empty() && plat::SameFile(parms.dbdumpfile.c_str(), dbname)) {
    LogPrintf(stderr, "Dumpfile <%s> ist die Datenbankdatei und wird nicht ueberschrieben\n",
              parms.dbdumpfile.c_str());
    return false;
  }

  // Declared in this order so that every way out closes the output, then
  // the database, then the trace.
  cSqlTrace trace;
  if (!parms.sqltracefile.empty()) trace.Open(parms.sqltracefile.c_str());

  cSpamDB db;
  db.SetBusyTimeout(DbBusyTimeout(parms));
  std::string err;
  if (db.Open(dbname, DbCachePages(parms), err, trace.IsOpen() ? cSqlTrace::Callback : nullptr,
              &trace) != 0) {
    LogPrintf(stderr, "Die Spamdatenbank <%s> konnte nicht geoeffnet werden: %s\n", dbname,
              err.c_str());
    return false;
  }

  cFile dumpFile;
  FILE* out = stdout;
  const char* outName = "stdout";
  if (!parms.dbdumpfile.empty()) {
    if (!dumpFile.Open(parms.dbdumpfile.c_str(), "w", true, 0)) {
      const int en = errno;
      std::fprintf(stderr, "Dumpfile <%s> konnte nicht geoeffnet werden\nerrno: %d: %s\n",
                   parms.dbdumpfile.c_str(), en, plat::ErrorText(en));
      std::fflush(stderr);
      return false;
    }
    out = dumpFile.Stream();
    outName = parms.dbdumpfile.c_str();
  }

  const int rc = db.DumpTables(out, ';');
  // A dump that did not reach its target (full disk, closed pipe) is a
  // failure, not a success with a truncated file.
  bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (dumpFile.IsOpen() && dumpFile.Close() != 0) written = false;
  if (!written)
    LogPrintf(stderr, "Der Dump nach <%s> konnte nicht vollstaendig geschrieben werden\n", outName);
  return rc == 0 && written;
}
