/*
 * Parses veska-import's command line into ImportArgs and prints its usage text. Every argument is
 * the dump file or one of -d, -o and -m, each allowed once. The first wrong argument writes its
 * message and the usage and makes parsing return false. The arguments are logged before parsing
 * and args is reset first, so on false it holds what was taken until then. -o's value is checked
 * here but not stored.
 */
#include "import/importargs.h"

#include "base/log.h"
#include "base/version.h"
#include "config/parms.h"

namespace {

// Writes `msg` to stderr and the log, then the usage text; false.
bool Wrong(const std::string& msg) {
  LogPrintf(stderr, "%s", msg.c_str());
  PrintImportUsage(stderr);
  return false;
}

// -d and -o: a value behind the letter, given once.
bool TakeValue(const char* arg, bool& seen, std::string* field, const char* twice,
               const char* format) {
  // A repeated flag is reported even when its second use lacks a value.  The value is the text
  // right after the letter, so "-dspam2.db" gives "spam2.db" and "-d spam2.db" fails; a null
  // `field` checks the value and drops it.
  if (seen) return Wrong(twice);
  if (!arg[2]) return Wrong(format);
  seen = true;
  if (field) *field = arg + 2;
  return true;
}

}  // namespace

void PrintImportUsage(FILE* out) {
  const char* const lines[] = {
      "\n",
      Banner(),
      "\n",
      "\n",
      "usage: veska-import Dumpdatei [-d{DBName}] [-o{Datei}] [-m]\n",
      "\n",
      "Laedt einen Dump aller Datenbanktabellen, wie ihn VESKA -x schreibt, in die\n",
      "Spamdatenbank. Alles geschieht in einer Transaktion: bei einem Fehler bleibt\n",
      "die Spamdatenbank unveraendert. Dumpdatei '-' liest von stdin.\n",
      "\n",
      "-d{DBName}   Name der Spamdatenbank (Defaultname: spam.db)\n",
      "-o{Datei}    Name der Protokolldatei (Default: veska.log)\n",
      "-m           Zusammenfuehren mit einer gefuellten Spamdatenbank: Wort- und\n",
      "             Msg-Zaehler werden addiert, Pruefsummen und Dupetabelle\n",
      "             vereinigt. Ohne -m wird nur in eine leere Spamdatenbank geladen\n",
  };
  // Flushed so the whole usage text is out before the caller goes on.
  for (const char* line : lines) std::fputs(line, out);
  std::fflush(out);
}

bool ParseImportArgs(int argc, char** argv, ImportArgs& args) {
  LogSeparator(nullptr);
  // Written only while a log stream is open.
  if (FILE* log = LogStream()) {
    for (int i = 0; i < argc; ++i) std::fprintf(log, "veska-import. Arg[%d]:<%s>\n", i, argv[i]);
  }
  args = ImportArgs();
  // No arguments at all prints the usage to stdout, with no error message.
  if (argc < 2) {
    PrintImportUsage(stdout);
    return false;
  }

  bool seenDb = false, seenLog = false, haveDump = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // "-" alone is standard input, a file name like any other.
    if (arg[0] != '-' || arg[1] == '\0') {
      if (haveDump) return Wrong(std::string("Nur eine Dumpdatei ist zulaessig: <") + arg + ">\n");
      args.dumpFile = arg;
      haveDump = true;
      continue;
    }
    bool ok = true;
    switch (arg[1]) {
      case 'd':
        ok = TakeValue(arg, seenDb, &args.dbName, "Flag -d nur einmal zulaessig\n",
                       "Flag -d muss im Format -dDatenbankname angegeben werden\n");
        break;
      case 'o':
        ok = TakeValue(arg, seenLog, nullptr, "Flag -o nur einmal zulaessig\n",
                       "Flag -o muss im Format -oProtokolldatei angegeben werden\n");
        break;
      case 'm':
        // -m takes no value, so "-mx" is refused.
        if (arg[2]) return Wrong("flag -m falsch benutzt\n");
        if (args.merge) return Wrong("Flag -m nur einmal zulaessig\n");
        args.merge = true;
        break;
      default:
        return Wrong(std::string("veska-import: Ungueltiges flag '") + arg + "'\n");
    }
    // TakeValue has already written the message and the usage.
    if (!ok) return false;
  }
  if (!haveDump) return Wrong("Dumpdatei fehlt\n");
  // Without -d the default database name is used.
  if (args.dbName.empty()) args.dbName = kDefaultDbName;
  return true;
}
