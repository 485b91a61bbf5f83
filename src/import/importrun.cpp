/*
 * Runs one import. It opens the dump (a file, or stdin for "-"), opens the database, takes the
 * write transaction and, without merge, refuses a database that already holds data. Lines then
 * pass from cLineReader into cDumpParser, whose rows cStoreSink hands to cTableLoader. Finish and
 * Commit follow, and every failure after Begin leaves through abandon, which rolls back. The
 * summary uses the parser's per-table and total row counts.
 */
#include "import/importrun.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/cfile.h"
#include "base/log.h"
#include "import/dumpparser.h"
#include "import/linereader.h"
#include "platform/platform.h"
#include "spamdb/spamdb.h"
#include "spamdb/tableload.h"

namespace {

// A line of the dump may be this long; far beyond any word, short of
// reading a file without line ends into memory whole.
constexpr size_t kMaxDumpLine = size_t{16} << 20;
constexpr int32_t kCachePages = 2000;

// The parser's rows go through the store's loader.
class cStoreSink : public cDumpSink {
 public:
  explicit cStoreSink(cTableLoader& loader) : m_loader(loader) {}
  bool StartTable(int index, std::string& err) override {
    return m_loader.StartTable(index, err) == 0;
  }
  bool AddRow(const char* const* values, bool& duplicateKey, std::string& err) override {
    const int rc = m_loader.AddRow(values, err);
    // A failed row is flagged as a duplicate only when the loader's nonzero code is classed as
    // one, so the parser can tell duplicate keys from other failures.
    duplicateKey = rc != 0 && cTableLoader::IsDuplicateKey(rc);
    return rc == 0;
  }

 private:
  cTableLoader& m_loader;
};

// Opens the dump file, or takes stdin for "-"; false after the message.
bool OpenDump(const ImportArgs& args, cFile& file, FILE*& in) {
  if (args.dumpFile == "-") {
    in = stdin;
    return true;
  }
  const char* name = args.dumpFile.c_str();
  plat::FileStatus fs;
  // A name that Stat cannot find is not refused here; the open below reports its error.
  if (plat::Stat(name, fs) && fs.isDir) {
    LogPrintf(stderr, "Die Dumpdatei <%s> ist ein Verzeichnis\n", name);
    return false;
  }
  // Device and inode are compared, so another spelling of the database path is caught too; a
  // database that does not exist yet never matches.
  if (plat::SameFile(name, args.dbName.c_str())) {
    LogPrintf(stderr, "Die Dumpdatei <%s> ist die Spamdatenbank\n", name);
    return false;
  }
  in = file.Open(name, "rb", true, 0);
  if (!in) {
    // errno is saved first because the logging calls that build the message may change it.
    const int en = errno;
    LogPrintf(stderr, "Die Dumpdatei <%s> konnte nicht geoeffnet werden\nFehler: %s\n", name,
              plat::ErrorText(en));
    return false;
  }
  return true;
}

}  // namespace

bool RunImport(const ImportArgs& args, const ImportOutput& output) {
  const char* dbName = args.dbName.c_str();
  const char* dumpName = args.dumpFile == "-" ? "stdin" : args.dumpFile.c_str();
  cFile dumpFile;
  FILE* in = nullptr;
  if (!OpenDump(args, dumpFile, in)) return false;

  LogPrintf(stdout, "Import von <%s> in die Spamdatenbank <%s>%s\n", dumpName, dbName,
            args.merge ? ", zusammenfuehren (-m)" : "");
  // start is taken after the dump is open, so the hsec figure covers opening the database as well
  // as the load.
  const int64_t start = plat::ClockMs();

  cSpamDB db;
  std::string err;
  if (db.Open(dbName, kCachePages, err, nullptr, nullptr) != 0) {
    LogPrintf(stderr, "Die Spamdatenbank <%s> konnte nicht geoeffnet werden: %s\n", dbName,
              err.c_str());
    return false;
  }

  // The write lock from the start: the test for data and the load see the
  // same database.
  cTransaction tx(db);
  if (tx.Begin(true, err) != 0) {
    LogPrintf(stderr, "BeginWork failed: %s\n", err.c_str());
    return false;
  }
  // Every way out below that is not a commit rolls back.
  auto abandon = [&]() {
    std::string e;
    if (tx.IsOpen() && tx.RollBack(e) != 0) {
      LogPrintf(stderr, "RollBack failed:%s\n", e.c_str());
      return false;
    }
    LogPrintf(stderr, "Import abgebrochen, die Spamdatenbank <%s> bleibt unveraendert\n", dbName);
    return false;
  };

  if (!args.merge) {
    std::string filled;
    if (db.FirstFilledTable(filled, err) != 0) return abandon();
    if (!filled.empty()) {
      LogPrintf(stderr,
                "Die Spamdatenbank <%s> enthaelt schon Daten (Tabelle %s). Ohne -m wird nur in "
                "eine leere Spamdatenbank geladen\n",
                dbName, filled.c_str());
      return abandon();
    }
  }

  cTableLoader loader(db, args.merge ? cTableLoader::Mode::kMerge : cTableLoader::Mode::kLoad);
  cStoreSink sink(loader);
  cLineReader reader(in, kMaxDumpLine);
  cDumpParser parser(reader, sink);
  if (output.progress && output.progressEvery > 0) {
    FILE* progress = output.progress;
    // Each callback prints the running row count and flushes, so the progress line shows at once.
    parser.SetProgress(output.progressEvery, [progress](long rows) {
      std::fprintf(progress, "%ld Zeilen geladen\n", rows);
      std::fflush(progress);
    });
  }
  if (!parser.Run()) {
    LogPrintf(stderr, "Dumpdatei <%s>: %s\n", dumpName, parser.Error().c_str());
    return abandon();
  }
  if (loader.Finish(err) != 0) {
    LogPrintf(stderr, "Fehler beim Zusammenfuehren: %s\n", err.c_str());
    return abandon();
  }
  if (tx.Commit(err) != 0) {
    LogPrintf(stderr, "CommitWork failed:%s\n", err.c_str());
    return abandon();
  }

  // The summary is written only after a successful commit; Rows(i) gives the rows the parser
  // counted for table i.
  for (int i = 0; i < cSpamDB::kTableCount; ++i)
    LogPrintf(stdout, "%-15s %9ld Zeilen\n", cSpamDB::kTables[i].name, parser.Rows(i));
  LogPrintf(stdout, "Import beendet: %ld Zeilen in %ld hsec\n", parser.TotalRows(),
            plat::HsecSince(start));
  return true;
}
