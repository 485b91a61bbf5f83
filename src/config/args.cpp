/*
 * Turns the command line into a Parms record. scan_args logs and resets the record, then hands
 * each leading '-' argument to cOptionScanner, which dispatches on the letter after the dash and
 * writes mode bits, switches, text fields and trace levels. CheckCombinations then settles the
 * mode and drops or refuses options that do not fit together. The first argument that is not an
 * option, and all after it, are buffer names. -o and -c are read earlier by PreScanOption and only
 * checked here, and every error writes its own message and yields false.
 */
#include "config/args.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/upcase.h"
#include "base/version.h"

namespace {

// Only '-' starts an option: '/' begins an absolute path, so such an
// argument is a buffer name.
bool IsOption(const char* arg) { return arg[0] == '-'; }

// ---------------------------------------------------------------------------
// Usage text

// `dbVersion` is the database library's version.
void PrintUsage(const char* dbVersion) {
  // Each element is printed on its own, so the banner and dbVersion can sit between literal
  // pieces; adjacent literals with no comma between them, as in the -k entry, join into one
  // element.
  const char* const lines[] = {
      "\n",
      Banner(),
      "\n",
      "\n",
      "usage: VESKA {-t|-a|-g|-G|-b|-B} [flags] ZConnect-Puffer [...]\n",
      "or:    VESKA -x[DumpFile] [flags]\n",
      "\n",
      "Flags:\n",
      "\n",
      "-t           testet Msgs in den Puffern und setzt Spam-Header (default)\n",
      "             (Header: ",
      "X-VESKA-SPAMICITY",
      " und ",
      "X-VESKA-SPAM-ID",
      ")\n",
      "-a           Autolearnmodus. Wie -t, zusaetzlich werden als Spam bewertete\n",
      "             Nachrichten automatisch als Spam in der Datenbank registriert\n",
      "-g           registriert Msgs in den Puffern als 'good'\n",
      "             eine eventuell vorhande Registrierung als Spam wird aufgehoben\n",
      "-b           registriert Msgs in den Puffern als 'bad'\n",
      "             eine eventuell vorhande Registrierung als 'good' wird aufgehoben\n",
      "-G           deregistriert Msgs in den Puffern als 'good'\n",
      "-B           deregistriert Msgs in den Puffern als 'bad'\n",
      "-u           Ueberschreiben des(r) zu testenden Puffer(s) mit den\n",
      "             Filterergebnissen. Nur bei -t und -a\n",
      "\n",
      "             -u muss also beim Einsatz als Filter gesetzt werden!\n\n",
      "-c[cfgfile]  Name der Konfigurationsdatei. Einige Einstellungen fuer einen\n",
      "             Filterlauf lassen sich nur in einer Konfigurationsdatei vornehmen\n",
      "             wie zB. Whitelist-Eintragungen\n",
      "-k           kein consistens-check (CRC32 ueber MSGID, oder wenn diese fehlt,\n"
      "             CRC32 ueber ABS/EMP und MsgBody). Nicht bei -t\n",
      "-n           auch News filtern/(de-)registrieren, ansonsten nur Mails.\n",
      "             (Mails werden an einem '@' im EMP/KOP/X-Orig-To/-Header erkannt)\n",
      "-f           Dupecheck, VESKA prueft wenn dieser Schalter gesetzt ist, ob die\n",
      "             aktuell bearbeitete Nachricht bereits frueher getestet wurde.\n",
      "             In diesem Fall wird diese Nachricht aus dem aktuellen Pollpaket\n",
      "             entfernt. Nur bei -t, -a und gesetztem Schalter -u\n",
      "-w{Datei}    nur in Verbindung mit -u und -a / -t. Als Spam erkannte Msg werden\n",
      "             nicht in den Ergebnispuffer geschrieben, sondern in die angegebene\n",
      "             Datei (diese wird dabei ueberschrieben). Damit ist es beispiels-\n",
      "             weise moeglich, einem nachfolgenden Programm zum Auspacken von\n",
      "             Dateianhaengen (Attachments) nur den Ergebnispuffer ohne Spam zu\n",
      "             uebergeben; die Spam-Msgs bekommt es so nicht zu sehen. Nach dem\n",
      "             Lauf koennen bei Bedarf die beiden erzeugten Puffer wieder\n",
      "             zusammen kopiert werden und einem Filterprogramm uebergeben werden\n",
      "-e[Header]   sortiert den Ergebnispuffer nach vorgebbaren Headerzeilen\n",
      "             Beispiel: -eEMP:BET:EDA sortiert den Puffer nach Brett, Betreff\n",
      "             und Erstelldatum. Wird BET als Sortierkriterium benutzt, werden\n",
      "             fuehrende 'RE:' und 'AW:' beim Sortieren nicht beruecksichtigt\n",
      "             Werden keine Header vorgegeben, werden EMP:BET:EDA als Default\n",
      "             benutzt. Nur bei -t, -a und gesetztem Schalter -u\n",
      "-h{praefix}  ist dieser Schalter gesetzt, wird bei als Spam bewerteten Msgs in\n",
      "             der Betreff-Zeile 'praefix' davorgesetzt. Default: '*** SPAM *** '\n",
      "             Enthaelt preafix Sonderzeichen, insbesondere Leerzeichen, sollte\n",
      "             der ganze Schalter in Hochkommata gesetzt werden: \"-h### SPAM ###\"\n",
      "             Der Schalter gilt nur in Verbindung mit -u und -a / -t\n",
      "-m{Brett}    in das angegebene Brett wird eine Protokollmail geschrieben.\n",
      "             Defaultbrett ist '/VESKA-Log'\n",
      "             Der Schalter gilt nur in Verbindung mit -u und -a / -t\n",
      "-p{Pages}    Anzahl Memory-Speicherpages zu je ca. 1.5 KB (default 2000 Pages)\n",
      "             (je mehr desto besser, 50000 Pages koennen sinnvoll sein)\n",
      "-d{DBName}   Name der Spamdatenbank (SQLite-Format, Version ",
      dbVersion,
      ")\n",
      "             (Defaultname: spam.db)\n",
      "-o{Datei}    Name der Protokolldatei (Default: veska.log)\n",
      "-y{0|1|2}    Traceflag fuer die Spamicity Bewertung, 0 = kein Trace, 1 = tracen\n",
      "             der als Spam erkannten Msgs mit den 15 wichtigsten Worten,\n",
      "             2 = tracen der 15 wichtigsten Woerter auch bei Nicht-Spammsgs\n",
      "             default ist y1. Nur bei -t und -a\n",
      "-z{0|1}      Traceflag fuer die (De-) Registrierung von Msgs. 0 = kein Trace,\n",
      "             1 = Ausgabe aller Woerter, default ist keine Ausgabe. Nicht bei -t\n",
      "-s{Datei}    als Spam erkannte Msgs an 'Datei' anhaengen\n",
      "             (Defaultname: spam.zer). Nur bei -t, -a\n",
      "-l{Datei}    Name der Protokolldatei fuer abgesetzte Sql-Statements\n",
      "\n",
      "\n",
      "-x[Dumpfile] Dump aller Datenbanktabellen. Fehlt 'Dumpfile', erfolgt die\n",
      "             Ausgabe nach stdout\n",
      "\n",
      "Protokoll- und Traceinformationen werden in die Datei veska.log im\n",
      "Applikationsverzeichnis geschrieben. (der Schalter -o ueberschreibt diese\n",
      "Einstellung bei Bedarf)\n",
  };
  // Printed through "%s", so a '%' inside any line is output as it stands and never read as a
  // conversion.
  for (const char* line : lines) std::fprintf(stdout, "%s", line);
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Option scanning

// Walks the options of one command line into a Parms record.  Keeps what
// the record itself cannot tell: whether -o or -c was given with a value.
// Every method writes its own message and returns false on an error.
class cOptionScanner {
 public:
  // Keeps a reference to the caller's record, which must outlive the scanner; every accepted
  // option is written straight into it.
  explicit cOptionScanner(Parms& p) : m_p(p) {}

  // Dispatches on the letter after the dash; a bare "-" has '\0' there and ends in the default
  // error, as does any unknown letter.
  bool Scan(const char* arg);

 private:
  bool Mode(const char* arg, uint32_t bit, const char* misuse);
  bool Switch(const char* arg, uint32_t bit, const char* misuse, const char* twice);
  bool PreScanned(const char* arg, bool& seen, const char* twice, const char* format);
  bool Text(const char* arg, std::string& field, const char* twice, const char* format);
  bool TextOrDefault(const char* arg, std::string& field, const char* twice, const char* dflt);
  bool Pages(const char* arg);
  bool TraceTest(const char* arg);
  bool TraceReg(const char* arg);

  Parms& m_p;
  // Set by PreScanned once -o or -c has passed its check, so a second occurrence is refused even
  // though the value itself is stored elsewhere.
  bool m_seenLog = false;
  bool m_seenCfg = false;
};

// Hands the message to LogPrintf with stderr and returns false, so a check and its report fit in
// one return statement.
bool Fail(const char* msg) {
  LogPrintf(stderr, "%s", msg);
  return false;
}

// Used whenever a bit of ARG_MODEMASK is already set when a mode letter or -x arrives.
const char* const kModeMsg = "VESKA: nur ein Flag -t -a -g -b -G -B -x ist zulaessig\n";

bool cOptionScanner::Scan(const char* arg) {
  switch (arg[1]) {
    case 't': return Mode(arg, ARG_TEST, "flag -t falsch benutzt\n");
    case 'a': return Mode(arg, ARG_AUTOREGBAD, "flag -a falsch benutzt\n");
    case 'g': return Mode(arg, ARG_REGGOOD, "flag -g falsch benutzt\n");
    case 'G': return Mode(arg, ARG_DEREGGOOD, "flag -G falsch benutzt\n");
    case 'b': return Mode(arg, ARG_REGBAD, "flag -b falsch benutzt\n");
    case 'B': return Mode(arg, ARG_DEREGBAD, "flag -B falsch benutzt\n");
    // -x takes no separator: the rest of the argument, if any, is the dump file name, and a bare
    // -x leaves dbdumpfile as it was.
    case 'x':
      if (m_p.flags & ARG_MODEMASK) return Fail(kModeMsg);
      m_p.flags |= ARG_DUMPDB;
      if (arg[2]) m_p.dbdumpfile = arg + 2;
      return true;
    case 'u':
      return Switch(arg, ARG_OVERWRITE, "flag -u falsch benutzt\n", "Flag '-u' nur einmal zulaessig\n");
    // No duplicate message is passed, so -k may be repeated; only trailing characters are refused.
    case 'k':
      return Switch(arg, ARG_NOCONSIST, "flag -k falsch benutzt\n", nullptr);
    case 'n':
      return Switch(arg, ARG_HANDLENEWS, "flag -n falsch benutzt\n", "Flag '-n' nur einmal zulaessig\n");
    case 'f':
      // Characters behind the letter are ignored.
      if (m_p.flags & ARG_DUPECHECK) return Fail("Flag '-f' nur einmal zulaessig\n");
      m_p.flags |= ARG_DUPECHECK;
      return true;
    // The text after -e goes to ParseSortHeaders, which also refuses a second -e through the
    // ARG_SORTPUFFER bit.
    case 'e':
      return ParseSortHeaders(arg + 2, m_p.flags, m_p.PufferSort);
    case 'o':
      return PreScanned(arg, m_seenLog, "Flag -o nur einmal zulaessig\n",
                        "Flag -o muss im Format -oTracedatei angegeben werden\n");
    case 'c':
      return PreScanned(arg, m_seenCfg, "Flag -c nur einmal zulaessig\n",
                        "Flag -c muss im Format -cConfigdatei angegeben werden\n");
    case 'd':
      return Text(arg, m_p.dbname, "Flag -d nur einmal zulaessig\n",
                  "Flag -d muss im Format -dDatenbankname angegeben werden\n");
    case 'w':
      return Text(arg, m_p.spamsepfile, "Flag -w nur einmal zulaessig\n",
                  "Flag -w muss im Format -wNameSpamFile angegeben werden\n");
    case 'l':
      return Text(arg, m_p.sqltracefile, "Flag -l nur einmal zulaessig\n",
                  "Flag -l muss im Format -lDateiname angegeben werden\n");
    case 'm':
      return TextOrDefault(arg, m_p.logbrett, "Flag -m nur einmal zulaessig\n", kDefaultLogBrett);
    case 's':
      return TextOrDefault(arg, m_p.spamfile, "Flag -s nur einmal zulaessig\n", kDefaultSpamFile);
    case 'h':
      return TextOrDefault(arg, m_p.betpraefix, "Flag -h nur einmal zulaessig\n",
                           kDefaultBetPraefix);
    case 'p': return Pages(arg);
    case 'y': return TraceTest(arg);
    case 'z': return TraceReg(arg);
    default:
      LogPrintf(stderr, "VESKA: Ungueltiges flag '%s'\n", arg);
      return false;
  }
}

// A mode letter must stand alone ("-tx" fails with `misuse`) and no bit of ARG_MODEMASK may be set
// yet, so "-t -g" fails with kModeMsg.
bool cOptionScanner::Mode(const char* arg, uint32_t bit, const char* misuse) {
  if (arg[2]) return Fail(misuse);
  if (m_p.flags & ARG_MODEMASK) return Fail(kModeMsg);
  m_p.flags |= bit;
  return true;
}

// Same rule for a switch; with `twice` null a repeated switch is accepted and simply sets its bit
// again.
bool cOptionScanner::Switch(const char* arg, uint32_t bit, const char* misuse, const char* twice) {
  if (arg[2]) return Fail(misuse);
  if (twice && (m_p.flags & bit)) return Fail(twice);
  m_p.flags |= bit;
  return true;
}

// -o and -c: the value was taken before the log opened; here they are only
// checked.
bool cOptionScanner::PreScanned(const char* arg, bool& seen, const char* twice, const char* format) {
  // The duplicate test comes first, so "-ofile -o" reports the repetition rather than the missing
  // value.
  if (seen) return Fail(twice);
  if (!arg[2]) return Fail(format);
  seen = true;
  return true;
}

// A field that is already non-empty counts as given twice; otherwise the value after the letter is
// required and copied.
bool cOptionScanner::Text(const char* arg, std::string& field, const char* twice, const char* format) {
  if (!field.empty()) return Fail(twice);
  if (!arg[2]) return Fail(format);
  field = arg + 2;
  return true;
}

bool cOptionScanner::TextOrDefault(const char* arg, std::string& field, const char* twice,
                                   const char* dflt) {
  if (!field.empty()) return Fail(twice);
  // A bare letter stores `dflt`, so the option is accepted without a value and still fills its
  // field.
  field = arg[2] ? arg + 2 : dflt;
  return true;
}

bool cOptionScanner::Pages(const char* arg) {
  // Only -1 marks dbpages as not given; any other value means -p came earlier.
  if (m_p.dbpages != -1) return Fail("Flag -p nur einmal zulaessig\n");
  if (!arg[2]) return Fail("Flag -p muss im Format -pPageZahl angegeben werden\n");
  // Leading decimal digits; none reads as 0.  Capped so that a long digit
  // string cannot overflow.
  int64_t pages = 0;
  for (const char* c = arg + 2; *c >= '0' && *c <= '9'; ++c) {
    pages = pages * 10 + (*c - '0');
    if (pages > INT32_MAX) pages = INT32_MAX;
  }
  // Examples: "-p120x" reads 120 and is kept; "-pabc" reads 0 and "-p49" reads 49, both refused;
  // "-p99999999999" stays at INT32_MAX.
  if (pages < 50) return Fail("Anzahl Pages bei Parameter -p muss >= 50 sein\n");
  m_p.dbpages = static_cast<int32_t>(pages);
  return true;
}

bool cOptionScanner::TraceTest(const char* arg) {
  // A non-zero stflags is taken as an earlier -y; the digits themselves are checked by
  // ParseTraceLevel against kTestTraceLevels.
  if (m_p.stflags != 0) return Fail("Flag '-y' nur einmal zulaessig\n");
  if (!arg[2]) return Fail(kTestTraceLevels.form);
  return ParseTraceLevel(arg + 2, kTestTraceLevels, m_p.stflags);
}

bool cOptionScanner::TraceReg(const char* arg) {
  if (m_p.wtflags != 0) {
    // This one goes to the console only.
    std::fprintf(stderr, "Flag '-z' nur einmal zulaessig\n");
    std::fflush(stderr);
    return false;
  }
  // A bare -z gets the form message from kRegTraceLevels, through Fail unlike the duplicate case
  // above.
  if (!arg[2]) return Fail(kRegTraceLevels.form);
  return ParseTraceLevel(arg + 2, kRegTraceLevels, m_p.wtflags);
}

// The combination rules, applied once all options are read: some options
// are dropped with a warning, some combinations are refused.
bool CheckCombinations(Parms& p) {
  // With no bit of ARG_MODEMASK set the run becomes a test run, so every check below sees a mode.
  if (!(p.flags & ARG_MODEMASK)) p.flags |= ARG_TEST;

  // -x tolerates no other bit in flags and no trace level; text options such as -d or -l are kept
  // outside flags and so pass this check.
  if ((p.flags & ARG_DUMPDB) && ((p.flags & ~ARG_DUMPDB) || p.stflags || p.wtflags))
    return Fail("Ungueltige Parameterkombination mit -x\n");

  const bool testMode = p.TestMode();
  // -s survives only with -t, -a or -b; otherwise the file name is cleared with a warning instead
  // of failing the run.
  if (!(p.flags & (ARG_TEST | ARG_REGBAD | ARG_AUTOREGBAD)) && !p.spamfile.empty()) {
    LogPrintf(stderr, "Flag -s wurde ignoriert (nur bei -t, -a und -b sinnvoll)\n");
    p.spamfile.clear();
  }
  if ((p.flags & ARG_OVERWRITE) && !testMode) {
    LogPrintf(stderr, "Flag -u wurde ignoriert (nur bei -t und -a sinnvoll)\n");
    p.flags &= ~ARG_OVERWRITE;
  }
  // Read only after -u may have been cleared above, so FilterMode sees the flags as they stand
  // after that adjustment.
  const bool filtering = p.FilterMode();
  if ((p.flags & ARG_DUPECHECK) && !filtering) {
    LogPrintf(stderr, "Flag -f wurde ignoriert, nur sinnvoll bei -t / -a und -u\n");
    p.flags &= ~ARG_DUPECHECK;
  }
  if (!testMode && p.stflags != 0) {
    LogPrintf(stderr, "Flag -y wurde ignoriert (nur bei -t und -a sinnvoll)\n");
    p.stflags = 0;
  }
  // -z is dropped only when ARG_TEST is set; with ARG_AUTOREGBAD it is kept.
  if ((p.flags & ARG_TEST) && p.wtflags != 0) {
    LogPrintf(stderr, "Flag -z wurde ignoriert (nicht sinnvoll bei -t)\n");
    p.wtflags = 0;
  }
  // Unlike the options above, a misplaced -e is an error rather than a warning.
  if (p.flags & ARG_SORTPUFFER) {
    if (!testMode) return Fail("SortFlag -e nur sinnvoll bei -t / -a und -u)\n");
    if (!(p.flags & ARG_OVERWRITE)) return Fail("SortFlag -e nur gueltig mit gesetztem Schalter -u\n");
  }
  if (!p.logbrett.empty() && !filtering) {
    LogPrintf(stderr, "Flag -m ignoriert, nur sinnvoll bei -t / -a und -u\n");
    p.logbrett.clear();
  }
  // -w, too, fails the run instead of being dropped when not filtering.
  if (!p.spamsepfile.empty() && !filtering)
    return Fail("Flag -w nur sinnvoll bei -t / -a und -u)\n");
  return true;
}

// Header names in -e may use only ASCII letters, '-' and '_'; digits and bytes above 127 are
// refused.
bool IsHeaderChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// Trace level bits in the order of their digits.
const uint32_t kTestTraceBits[] = {TRC_TSTNOTRACE, TRC_TSTSPAMMSG, TRC_TSTALLMSG};
const uint32_t kRegTraceBits[] = {TRC_REGNOTRACE, TRC_REGWORDS};

}  // namespace

// The digit string, the bit table, the form message and the one-digit message; a digit's position
// in the string is the index of its bit, so "012" and kTestTraceBits must keep the same order.
const TraceLevels kTestTraceLevels = {
    "012", kTestTraceBits, "Flag '-y' muss in der Form -y{0|1|2} angegeben werden\n",
    "Flag '-y': von den Auspraegungen '0', '1' oder '2' darf nur eine angegeben werden\n"};
const TraceLevels kRegTraceLevels = {
    "01", kRegTraceBits, "Flag '-z' muss in der Form -z{0|1} angegeben werden\n",
    "Flag '-z': von den Auspraegungen '0' oder '1' darf nur eine angegeben werden\n"};

// Walks every character: one outside `digits` fails with the form message, and a later valid digit
// fails with onlyOne whenever the bit stored so far is non-zero. "-y2" stores kTestTraceBits[2];
// empty text leaves `field` untouched and returns true.
bool ParseTraceLevel(const char* text, const TraceLevels& levels, uint32_t& field) {
  for (const char* c = text; *c; ++c) {
    const char* d = std::strchr(levels.digits, *c);
    if (d == nullptr) return Fail(levels.form);
    if (field != 0) return Fail(levels.onlyOne);
    field = levels.bits[d - levels.digits];
  }
  return true;
}

// Takes the value of the first argument "-<letter>value" whose value is non-empty, looking at
// every argument, those after the buffer names included; with none, `out` ends empty. Later
// occurrences are left to the scanner's duplicate check.
void PreScanOption(int argc, char** argv, char letter, std::string& out) {
  out.clear();
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (IsOption(a) && a[1] == letter && a[2] != '\0') {
      out = a + 2;
      return;
    }
  }
}

bool ParseSortHeaders(const char* value, uint32_t& flags, cCopyPtr<SortHeaderList>& list) {
  if (flags & ARG_SORTPUFFER) return Fail("Flag -e nur einmal zulaessig\n");
  // Reset before any check, so on every failure after this point the list is left empty;
  // ARG_SORTPUFFER and the list are only set together at the end.
  list.reset();

  const char sep = ':';
  // A null or empty value takes kDefaultSortHeaders, which then passes the same checks as a given
  // list.
  std::string text = (value && *value) ? value : kDefaultSortHeaders;
  std::vector<std::string> pieces;
  size_t start = 0;
  // Splits at every ':', keeping empty pieces: "EMP:BET" gives two, while "EMP::BET" and "EMP:"
  // each give an empty piece for the check below.
  for (;;) {
    size_t pos = text.find(sep, start);
    pieces.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }

  // All pieces are checked for emptiness before any for characters, and all for characters before
  // duplicates, so the first failing rule decides the message.
  for (const std::string& piece : pieces) {
    if (piece.empty()) {
      LogPrintf(stderr, "Flag -e (puffersort) muss im Format -eheader1:header2... angegeben werden\n");
      LogPrintf(stderr, "Leere Header sind nicht zulaessig\n");
      return false;
    }
  }
  for (const std::string& piece : pieces) {
    for (unsigned char c : piece) {
      if (!IsHeaderChar(c)) {
        LogPrintf(stderr, "Ungueltiges Zeichen: '%c' im Header '%s' bei Flag -e (puffersort)\n", c,
                  piece.c_str());
        return false;
      }
    }
  }
  // Duplicates are compared upper-cased, so "emp:BET:EMP" fails naming 'emp'.
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      if (UpperCopy437(pieces[i]) == UpperCopy437(pieces[j])) {
        LogPrintf(stderr,
                  "Jeder Header bei Flag -e (puffersort) darf nur einmal angegeben werden, Header '%s'\n",
                  pieces[i].c_str());
        return false;
      }
    }
  }

  // Only a fully valid list is stored, with its pieces in the given order and ':' as separator.
  list = std::make_unique<SortHeaderList>();
  list->headers = std::move(pieces);
  list->separator = sep;
  flags |= ARG_SORTPUFFER;
  return true;
}

bool PrintHelpOrVersion(int argc, char** argv, const char* dbVersion) {
  // Only argv[1] is looked at, so "--help" later on the line is not seen here. True means
  // something was printed.
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(dbVersion);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(stdout, "%s\n", Banner());
    std::fflush(stdout);
    return true;
  }
  return false;
}

bool scan_args(int argc, char** argv, Parms& cmdparms, int& firstBuffer, const char* dbVersion) {
  // Every argument is logged before any check, so the log shows the command line even when it is
  // refused.
  LogSeparator(nullptr);
  if (FILE* log = LogStream()) {
    for (int i = 0; i < argc; ++i) std::fprintf(log, "scan_args. Arg[%d]:<%s>\n", i, argv[i]);
  }
  // The scan starts from the record's reset state, whatever an earlier call left in it.
  cmdparms.Reset();

  // With no argument at all the usage text is printed and the call fails.
  if (argc < 2) {
    PrintUsage(dbVersion);
    return false;
  }

  cOptionScanner scanner(cmdparms);
  int i = 1;
  // Options end at the first argument not starting with '-'; from there on every argument is a
  // buffer name, even one that starts with '-'.
  for (; i < argc && IsOption(argv[i]); ++i) {
    if (!scanner.Scan(argv[i])) return false;
  }
  // Only -x may run without a buffer name; then, with no buffers, firstBuffer equals argc.
  if (i >= argc && !(cmdparms.flags & ARG_DUMPDB)) return Fail("Puffername fehlt\n");

  if (!CheckCombinations(cmdparms)) return false;

  firstBuffer = i;
  LogSeparator(nullptr);
  // The banner goes to stderr only after every check has passed.
  std::fprintf(stderr, "\n%s\n\n", Banner());
  std::fflush(stderr);
  return true;
}
