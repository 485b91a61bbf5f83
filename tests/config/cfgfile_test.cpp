// Reading the configuration file: line check, key/value syntax, value
// conversion, the take-over into the record, and the LOGFILE pre-pass.
#include "config/cfgfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/log.h"
#include "config/parms.h"
#include "support/scratchlog.h"
#include "support/testutil.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// The record field named like its dump label, as text.
std::string Field(const Parms& p, const std::string& name) {
  // Maps a dump label to the matching record field as text. dbpreread is shown as True or False,
  // as in the log. An unknown label fails the test and yields "".
  if (name == "flags") return std::to_string(p.flags);
  if (name == "stflags") return std::to_string(p.stflags);
  if (name == "wtflags") return std::to_string(p.wtflags);
  if (name == "dbname") return p.dbname;
  if (name == "dbpages") return std::to_string(p.dbpages);
  if (name == "spamfile") return p.spamfile;
  if (name == "sqltracefile") return p.sqltracefile;
  if (name == "spamsepfile") return p.spamsepfile;
  if (name == "betpraefix") return p.betpraefix;
  if (name == "logbrett") return p.logbrett;
  if (name == "logdomain") return p.logdomain;
  if (name == "dupefile") return p.dupefile;
  if (name == "dupereorg") return std::to_string(p.dupereorg);
  if (name == "wordsreorg") return std::to_string(p.wordsreorg);
  if (name == "dbpreread") return p.dbpreread ? "True" : "False";
  if (name == "dbtimeout") return std::to_string(p.dbtimeout);
  if (name == "whitelist") {
    std::string s;
    for (const WhitelistEntry& e : p.whitelist) s += "<" + e.key + ">,<" + e.value + ">";
    return s;
  }
  if (name == "PufferSort") {
    if (!p.PufferSort) return "none";
    std::string s;
    // Headers are joined with ':' regardless of the record's separator. "none" marks a record with
    // no sort set up, as opposed to an empty list.
    for (const std::string& h : p.PufferSort->headers) s += (s.empty() ? "" : ":") + h;
    return s;
  }
  ADD_FAILURE() << "unknown field " << name;
  return "";
}

// A temporary directory with the log open in it; the configuration file is
// written there per case.
class CfgFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_log.IsOpen()); }

  // Every case writes to the same path, so each Read replaces the previous file's content.
  std::string CfgPath() const { return m_dir.file("veska.cfg"); }

  // Reads `text` as configuration file; stderr is captured into m_err.
  bool Read(const std::string& text, Parms& rec) {
    WriteFile(CfgPath(), text);
    ::testing::internal::CaptureStderr();
    // readcfgfile fills rec and reports success. Anything it writes to stderr is kept in m_err for
    // the checks.
    const bool ok = readcfgfile(CfgPath().c_str(), rec);
    m_err = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  bool PrePass(const std::string& text, std::string& logname) {
    WriteFile(CfgPath(), text);
    ::testing::internal::CaptureStderr();
    // This is the pre-pass that looks only for LOGFILE, run on the same file so its stderr can be
    // compared in full.
    const bool ok = ReadCfgLogfile(CfgPath().c_str(), logname);
    m_err = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  // What the log holds so far.
  std::string Log() const { return m_log.Text(); }

  TempDir m_dir;
  testutil::ScratchLog m_log;
  std::string m_err;
};

TEST_F(CfgFileTest, ValuesReachTheirFields) {
  struct Case {
    std::string text;
    std::string field;
    std::string want;
  };
  const std::string longValue(247, 'x');  // "DBNAME=" + 247 = 254 bytes, the longest line
  // Rows show that keys match case-insensitively and that quotes are only special at the start of
  // a value. Inside quotes, a doubled quote becomes one quote and ';' is kept. An unclosed quote
  // runs to the end of the line. Blanks at the edges are dropped even inside quotes: "[SPAM] "
  // becomes "[SPAM]".
  const Case cases[] = {
      // syntax
      {"DBNAME = spam.db ; Kommentar\n", "dbname", "spam.db"},
      {"DBNAME=spam.db;Kommentar\n", "dbname", "spam.db"},
      {"  \tDBNAME\t=\tmy spam.db \t\n", "dbname", "my spam.db"},
      {"dbName = x.db\n", "dbname", "x.db"},
      {"DBNAME = a\"b\"c\n", "dbname", "a\"b\"c"},
      {"BETPRAEFIX = \"[SPAM] \"\n", "betpraefix", "[SPAM]"},
      {"BETPRAEFIX = \"a \"\"b\"\";c\" rest ignored\n", "betpraefix", "a \"b\";c"},
      {"BETPRAEFIX = \"open to the end;\n", "betpraefix", "open to the end;"},
      {"BETPRAEFIX = \"\"\n", "betpraefix", ""},
      {"DBNAME = x.db\r\n", "dbname", "x.db"},
      {"DBNAME=" + longValue + "\n", "dbname", longValue},
      {"; Kommentar\n\n \t \n  ; eingerueckt\nDBNAME=x\n", "dbname", "x"},
      // keys that may stand alone take their default
      {"BETPRAEFIX\n", "betpraefix", "*** SPAM *** "},
      {"BETPRAEFIX ; Kommentar\n", "betpraefix", "*** SPAM *** "},
      {"LOGBRETT\n", "logbrett", "/VESKA-Log"},
      {"SPAMFILE;\n", "spamfile", "spam.zer"},
      {"SPAMFILE = mine.zer\n", "spamfile", "mine.zer"},
      {"PUFFERSORT\n", "PufferSort", "EMP:BET:EDA"},
      {"PUFFERSORT\n", "flags", "1024"},
      {"PUFFERSORT = BET:Emp\n", "PufferSort", "BET:Emp"},
      // plain strings
      {"SPAMSEPFILE = sep.zer\n", "spamsepfile", "sep.zer"},
      {"SQLTRACEFILE = sql.txt\n", "sqltracefile", "sql.txt"},
      {"LOGDOMAIN = example.de\n", "logdomain", "example.de"},
      {"DUPEFILE = dupes.zer\n", "dupefile", "dupes.zer"},
      {"LOGFILE = other.log\n", "dbname", ""},  // only shown in the log
      // numbers
      {"DBMEMPAGES = 50\n", "dbpages", "50"},
      {"DBMEMPAGES = 000000000050\n", "dbpages", "50"},
      {"DBMEMPAGES = 2147483647\n", "dbpages", "2147483647"},
      {"DUPEREORG = 7\n", "dupereorg", "7"},
      {"WORDSREORG = 0\n", "wordsreorg", "0"},
      {"DBTIMEOUT = 600\n", "dbtimeout", "600"},
      {"DBTIMEOUT = 0\n", "dbtimeout", "0"},
      // booleans
      {"DBPREREAD = ja\n", "dbpreread", "True"},
      {"DBPREREAD = Yes\n", "dbpreread", "True"},
      {"DBPREREAD = nein\n", "dbpreread", "False"},
      {"CONSISTENT = nein\n", "flags", "256"},
      {"CONSISTENT = true\n", "flags", "0"},
      {"FILTERNEWS = J\n", "flags", "512"},
      {"FILTERNEWS = 0\n", "flags", "0"},
      {"DUPECHECK = y\n", "flags", "2048"},
      {"DUPECHECK = no\n", "flags", "0"},
      // trace digits
      {"TRACEBEWERTUNG = 0\n", "stflags", "1"},
      {"TRACEBEWERTUNG = 1\n", "stflags", "2"},
      {"TRACEBEWERTUNG = 2\n", "stflags", "4"},
      {"TRACEBEWERTUNG = \"\"\n", "stflags", "0"},
      {"TRACEREG = 0\n", "wtflags", "1"},
      {"TRACEREG = 1\n", "wtflags", "2"},
      // whitelist: upper-cased, split at the first ':', kept in file order
      {"WHITELIST = abs:spam\n", "whitelist", "<ABS>,<SPAM>"},
      {"WHITELIST = abs:a@b.de\nwhitelist = MSG:x:y\n", "whitelist", "<ABS>,<A@B.DE><MSG>,<X:Y>"},
      {"WHITELIST = bet:gr\x81\xE1" "e \x84\x94\n", "whitelist", "<BET>,<GR\x9A\xE1" "E \x8E\x99>"},
      {"WHITELIST = \"emp:a;b\"\n", "whitelist", "<EMP>,<A;B>"},
      // an unknown key is skipped and the rest still read
      {"FOO = 1\nDBNAME = after.db\n", "dbname", "after.db"},
  };
  // Each row reads into a fresh record, so a row only sees what its own text set.
  for (const Case& c : cases) {
    Parms rec;
    EXPECT_TRUE(Read(c.text, rec)) << c.text << m_err;
    EXPECT_EQ(Field(rec, c.field), c.want) << c.text;
  }
}

TEST_F(CfgFileTest, BadFilesFailWithTheirMessage) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Each message is matched as a substring of both stderr and the log, so surrounding lines such
  // as the failure trailer do not matter here.
  const Case cases[] = {
      // line check
      {"DBNAME = x.db", "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 1\n"},
      {"; c\nDBNAME=" + std::string(248, 'x') + "\n", "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 2\n"},
      {"DBNAME=" + std::string(5000, 'x') + "\n", "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 1\n"},
      {"; c\n\n" + std::string("\0DBNAME=x\n", 10), "Fehlerhafte Zeile in der Konfigurationsdatei. ZeilenNr. 3\n"},
      {std::string("DBNAME=a\0b\n", 11), "Fehlerhafte Zeile in der Konfigurationsdatei. ZeilenNr. 1\n"},
      // syntax
      {"DBNAME =\n", "Zeile   1: Falscher Eintrag in der Konfigurationsdatei:<DBNAME =>\n"},
      {"DBNAME = ; nichts\n", "Zeile   1: Falscher Eintrag in der Konfigurationsdatei:<DBNAME = ; nichts>\n"},
      {"DBNAME spam.db\n", "Zeile   1: Falscher Eintrag in der Konfigurationsdatei:<DBNAME spam.db>\n"},
      {"; c\n= spam.db\n", "Zeile:   2: Falscher Eintrag in der Konfigurationsdatei:<= spam.db>\n"},
      // keys
      {"DBNAME\n", "Zeile:   1: Key <DBNAME> in der Konfigurationsdatei hat keinen Wert\n"},
      {"LOGFILE ; kein Wert\n", "Zeile:   1: Key <LOGFILE> in der Konfigurationsdatei hat keinen Wert\n"},
      {"DBNAME = a\ndbname = b\n", "Zeile:   2: Key <dbname> in der Konfigurationsdatei mehrfach vorhanden\n"},
      {"BETPRAEFIX\nBETPRAEFIX = x\n", "Zeile:   2: Key <BETPRAEFIX> in der Konfigurationsdatei mehrfach vorhanden\n"},
      // numbers
      {"DBMEMPAGES = 1234567890123\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel 1234567890123\n"},
      {"DBMEMPAGES = -5\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel -5\n"},
      {"DBMEMPAGES = +5\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel +5\n"},
      {"DUPEREORG = 12x\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel 12x\n"},
      {"WORDSREORG = 2147483648\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel 2147483648\n"},
      {"WORDSREORG = \"\"\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel \n"},
      {"DBTIMEOUT = 5s\n", "Zeile   1: falscher Wert fuer einen numerischen Schluessel 5s\n"},
      // booleans
      {"DBPREREAD = vielleicht\n", "Zeile   1: falscher Wert fuer einen boolschen Schluessel vielleicht\n"},
      {"DUPECHECK = jaa\n", "Zeile   1: falscher Wert fuer einen boolschen Schluessel jaa\n"},
      // trace digits
      {"TRACEBEWERTUNG = 12\n", "Flag '-y': von den Auspraegungen '0', '1' oder '2' darf nur eine angegeben werden\n"},
      {"TRACEBEWERTUNG = 3\n", "Flag '-y' muss in der Form -y{0|1|2} angegeben werden\n"},
      {"TRACEBEWERTUNG = 1x\n", "Flag '-y' muss in der Form -y{0|1|2} angegeben werden\n"},
      {"TRACEREG = 01\n", "Flag '-z': von den Auspraegungen '0' oder '1' darf nur eine angegeben werden\n"},
      {"TRACEREG = 2\n", "Flag '-z' muss in der Form -z{0|1} angegeben werden\n"},
      // whitelist
      {"WHITELIST = abs\n", "Whitlist-Eintrag enthaelt kein ':': <abs>\n"},
      {"WHITELIST = :spam\n", "Whitlist-Eintrag enthaelt keinen Schluessel: <:spam>\n"},
      {"WHITELIST = abs:\n", "Whitlist-Eintrag enthaelt keinen Wert: <abs:>\n"},
      // sort headers
      {"PUFFERSORT = EMP:emp\n", "darf nur einmal angegeben werden, Header 'EMP'\n"},
      {"PUFFERSORT = EMP1\n", "Ungueltiges Zeichen: '1' im Header 'EMP1' bei Flag -e (puffersort)\n"},
      {"PUFFERSORT = EMP:\n", "Leere Header sind nicht zulaessig\n"},
  };
  for (const Case& c : cases) {
    Parms rec;
    EXPECT_FALSE(Read(c.text, rec)) << c.text;
    EXPECT_NE(m_err.find(c.message), std::string::npos) << c.text << "\nstderr: " << m_err;
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.text;
  }
}

// The 255-byte SPAMFILE line has the DBNAME text on the same physical line. If the overlong line
// were split, that tail would set dbname.
TEST_F(CfgFileTest, LineCheckFailureEndsTheRead) {
  Parms rec;
  // The overlong line is not split: its tail must not count as a line.
  const std::string tail = "DBNAME = tail.db\n";
  EXPECT_FALSE(Read("DBMEMPAGES = 60\nSPAMFILE=" + std::string(255 - 9, 'x') + tail, rec));
  EXPECT_NE(m_err.find("Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 2\nRead ConfigFile failed\n"),
            std::string::npos)
      << m_err;
  EXPECT_EQ(rec.dbname, "");
  EXPECT_EQ(rec.spamfile, "");
  EXPECT_EQ(rec.dbpages, 60);  // what was taken over before stays
}

// Reading starts from a reset record: flags become 0 (unlike scan_args, which starts from
// ARG_TEST), the whitelist is emptied and numeric fields go back to -1. An empty file writes
// nothing to stderr.
TEST_F(CfgFileTest, EmptyFileGivesTheResetRecord) {
  Parms rec;
  rec.dbname = "old.db";
  rec.flags = ARG_TEST;
  rec.whitelist.push_back({"ABS", "X"});
  EXPECT_TRUE(Read("", rec));
  EXPECT_EQ(rec.dbname, "");
  EXPECT_EQ(rec.flags, 0u);
  EXPECT_TRUE(rec.whitelist.empty());
  EXPECT_EQ(rec.dbpages, -1);
  EXPECT_EQ(rec.dupereorg, -1);
  EXPECT_EQ(rec.wordsreorg, -1);
  EXPECT_EQ(m_err, "");
}

// Both readers report an open failure with the same "readcfgfile." prefix followed by the system
// error text. The pre-pass also clears the log name.
TEST_F(CfgFileTest, UnopenableFileFails) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {m_dir.file("missing.cfg"), "Fehler: No such file or directory\n"},
      {m_dir.path(), "Fehler: Is a directory\n"},
  };
  for (const Case& c : cases) {
    Parms rec;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readcfgfile(c.path.c_str(), rec));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "readcfgfile. Open failed for <" + c.path + ">\n" + c.reason);

    std::string logname = "stale";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadCfgLogfile(c.path.c_str(), logname));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "readcfgfile. Open failed for <" + c.path + ">\n" + c.reason);
    EXPECT_EQ(logname, "");
  }
}

// Each taken-over key shows in the log under the key as written, with the
// value it took; errors also reach stderr, the take-over lines do not.
TEST_F(CfgFileTest, LogShowsEveryTakenOverKey) {
  Parms rec;
  ASSERT_TRUE(Read("LOGFILE = x.log\n"
                   "dbname = spam.db\n"
                   "DBMEMPAGES = 0050\n"
                   "CONSISTENT = nein\n"
                   "DBPREREAD = ja\n"
                   "DbTimeout = 030\n"
                   "BETPRAEFIX\n"
                   "WHITELIST = abs:Spam\n"
                   "TRACEBEWERTUNG = 2\n"
                   "PUFFERSORT\n"
                   "XYZ = 1\n",
                   rec));
  const std::string want =
      std::string(kSeparatorLine) + "readcfgfile. cgfname: <" + CfgPath() + ">\n" +
      "LOGFILE        : <x.log>\n"
      "dbname         : <spam.db>\n"
      "DBMEMPAGES     : <50>\n"
      "CONSISTENT     : <False>\n"
      "DBPREREAD      : <True>\n"
      "DbTimeout      : <30>\n"
      "BETPRAEFIX     : <*** SPAM *** >\n"
      "WHITELIST      : <ABS>,<SPAM>\n"
      "TRACEBEWERTUNG : <2>\n"
      "PUFFERSORT     : <EMP:BET:EDA>\n"
      "Zeile:  11: Unbekannter Key <XYZ> in der Konfigurationsdatei\n" +
      kSeparatorLine;
  EXPECT_EQ(Log(), want);
  // Of all the log lines, only the unknown-key line also reaches stderr.
  EXPECT_EQ(m_err, "Zeile:  11: Unbekannter Key <XYZ> in der Konfigurationsdatei\n");
}

TEST_F(CfgFileTest, PrePassFindsTheLogFile) {
  struct Case {
    std::string text;
    bool ok;
    std::string logname;
    std::string err;  // the whole of stderr
  };
  // The first LOGFILE wins, and lines that do not parse are skipped silently. The search stops at
  // the key, but every line before it must pass the length check. A file that ends without a
  // newline fails that check, and a LOGFILE with no value fails the pre-pass.
  const Case cases[] = {
      {"DBNAME = x\nLOGFILE = my.log ; Kommentar\n", true, "my.log", ""},
      {"logfile = \"a b.log\"\n", true, "a b.log", ""},
      {"LOGFILE = first.log\nLOGFILE = second.log\n", true, "first.log", ""},
      {"DBNAME = x\n", true, "", ""},
      {"", true, "", ""},
      // lines that do not parse are skipped without a word
      {"DBNAME x\n= y\nLOGFILE =\nLOGFILE = l.log\n", true, "l.log", ""},
      // the search stops at the key, later lines are not checked
      {"LOGFILE = l.log\n" + std::string(300, 'x'), true, "l.log", ""},
      {"LOGFILE\n", false, "", "Kein Wert in der Konfigurationsdatei fuer die Protokolldatei\n"},
      {std::string(300, 'x') + "\nLOGFILE = l.log\n", false, "",
       "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 1\nRead ConfigFile failed\n"},
      {"DBNAME = x\nLOGFILE = l.log", false, "",
       "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 2\nRead ConfigFile failed\n"},
  };
  for (const Case& c : cases) {
    // The "stale" preset shows that the name is cleared whenever no value is found or the pre-pass
    // fails.
    std::string logname = "stale";
    EXPECT_EQ(PrePass(c.text, logname), c.ok) << c.text;
    EXPECT_EQ(logname, c.logname) << c.text;
    EXPECT_EQ(m_err, c.err) << c.text;
  }
}

// The program as a whole: a configuration file that cannot be used ends the
// run with exit code 1 before any buffer is looked at, with or without -o
// (without it the LOGFILE pre-pass reads the file first).
TEST(CfgFileRun, UnusableFileEndsTheRun) {
  struct Case {
    std::string name;     // file or directory given with -c
    std::string text;     // written to it unless empty
    bool withLog;         // -o given
    std::string err;      // expected on stderr
  };
  TempDir dir;
  // Each expected text is matched as a substring of stderr, so a row pins only the lines it lists.
  // When -o is not given, the run adds its own line naming the configuration file.
  const Case cases[] = {
      {"dir.cfg", "", false,
       "readcfgfile. Open failed for <dir.cfg>\nFehler: Is a directory\n"
       "Fehler beim Lesen der Konfigurationsdatei:<dir.cfg>\n"},
      {"dir.cfg", "", true, "readcfgfile. Open failed for <dir.cfg>\nFehler: Is a directory\n"},
      {"missing.cfg", "", false, "Fehler beim Lesen der Konfigurationsdatei:<missing.cfg>\n"},
      {"long.cfg", "DBNAME = " + std::string(400, 'x') + "\n", false,
       "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 1\nRead ConfigFile failed\n"
       "Fehler beim Lesen der Konfigurationsdatei:<long.cfg>\n"},
      {"noeol.cfg", "DBNAME = x.db", true,
       "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. 1\nRead ConfigFile failed\n"},
      {"binary.cfg", std::string("\x01\xff\0\x7f\n", 5), true,
       "Fehlerhafte Zeile in der Konfigurationsdatei. ZeilenNr. 1\n"},
      {"twice.cfg", "DBNAME = a\nDBNAME = b\n", true,
       "Zeile:   2: Key <DBNAME> in der Konfigurationsdatei mehrfach vorhanden\n"},
  };
  // The directory case needs a real directory. The empty buffer.zer exists so that any failure
  // comes from the configuration file; rows with no text leave their file missing.
  ASSERT_EQ(mkdir(dir.file("dir.cfg").c_str(), 0755), 0);
  WriteFile(dir.file("buffer.zer"), "");
  for (const Case& c : cases) {
    if (!c.text.empty()) WriteFile(dir.file(c.name), c.text);
    std::vector<std::string> args = {"-t", "-c" + c.name};
    // The log name is relative, so it resolves in the run directory, where the test reads it back.
    if (c.withLog) args.push_back("-orun.log");
    args.push_back("buffer.zer");
    const testutil::RunResult r = testutil::RunVeska(args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\nstderr: " << r.err;
    if (c.withLog) {
      const std::string log = ReadFile(dir.file("run.log"));
      const std::string last = "returning with rc: Error(1)\n";
      // min() guards against a log shorter than the expected last line; in that case the whole log
      // is compared.
      EXPECT_EQ(log.substr(log.size() - std::min(log.size(), last.size())), last) << c.name;
    }
  }
}

// Without -o the log goes where the configuration's LOGFILE says.
TEST(CfgFileRun, LogFileKeyChoosesTheLog) {
  TempDir dir;
  WriteFile(dir.file("veska.cfg"), "; Protokoll\nLOGFILE = \"from cfg.log\"\n");
  // The run fails on the missing buffer, but only after the log has been opened under the name
  // from LOGFILE, quotes removed and blank included.
  const testutil::RunResult r = testutil::RunVeska({"-t", "-cveska.cfg", "missing.zer"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);  // the buffer does not exist
  const std::string log = ReadFile(dir.file("from cfg.log"));
  EXPECT_NE(log.find("readcfgfile. cgfname: <veska.cfg>\nLOGFILE        : <from cfg.log>\n"),
            std::string::npos)
      << log;
}

TEST(CfgLineTest, SplitsKeyAndValue) {
  struct Case {
    const char* line;
    CfgLineKind kind;
    const char* key;
    bool hasValue;
    const char* value;
  };
  // Only the first '=' splits key from value, so "KEY==v" gives "=v". Text after a closing quote
  // is dropped. A '=' with nothing after it, or a key followed by other text, is an error. Keys
  // and values are compared only for entries.
  const Case cases[] = {
      {"", kCfgSkip, "", false, ""},
      {" \t ", kCfgSkip, "", false, ""},
      {"  ; KEY = v", kCfgSkip, "", false, ""},
      {"KEY", kCfgEntry, "KEY", false, ""},
      {"KEY;c", kCfgEntry, "KEY", false, ""},
      {"KEY \t ;c", kCfgEntry, "KEY", false, ""},
      {"KEY=v", kCfgEntry, "KEY", true, "v"},
      {"KEY = v w ;c", kCfgEntry, "KEY", true, "v w"},
      {"KEY=\"\"\"\"", kCfgEntry, "KEY", true, "\""},
      {"KEY=\"a\"b\"", kCfgEntry, "KEY", true, "a"},
      {"KEY=\"  \"", kCfgEntry, "KEY", true, ""},
      {"KEY==v", kCfgEntry, "KEY", true, "=v"},
      {"KEY=", kCfgError, "", false, ""},
      {"KEY = \t", kCfgError, "", false, ""},
      {"KEY x", kCfgError, "", false, ""},
      {"=v", kCfgError, "", false, ""},
  };
  for (const Case& c : cases) {
    // The outputs start empty so that the values seen after parsing come from ParseCfgLine.
    std::string key = "", value = "";
    bool hasValue = false;
    EXPECT_EQ(ParseCfgLine(c.line, 1, true, key, hasValue, value), c.kind) << c.line;
    if (c.kind != kCfgEntry) continue;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(hasValue, c.hasValue) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

}  // namespace
