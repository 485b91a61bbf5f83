// veska-import seen from the command line: a dump written by `veska -x`
// loads back byte for byte, merges add up, faults roll back, and the
// command line is checked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "import/dumpformat.h"
#include "support/sqlfile.h"
#include "support/testutil.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

// Standard output with no arguments must start with this text, and on wrong usage standard error
// must contain it.
const std::string kUsageHead = "\n" + testutil::ExpectedBanner() +
                               "\n\n"
                               "usage: veska-import Dumpdatei [-d{DBName}] [-o{Datei}] [-m]\n";

// Runs the import program in dir, with stdinPath fed as standard input when one is given.
testutil::RunResult Import(const std::string& dir, const std::vector<std::string>& args,
                           const std::string& stdinPath = "") {
  return testutil::RunProgram(VESKA_IMPORT_EXE, args, dir, stdinPath);
}

// The `veska -x` dump of database `db` in `dir`.
std::string DumpOf(const std::string& dir, const std::string& db) {
  // The result is only checked with EXPECT, so a failing dump still goes on to read whatever
  // dump.out then holds.
  auto r = RunVeska({"-xdump.out", "-d" + db, "-oveska.log"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadFile(dir + "/dump.out");
}

// A dump with the given rows per table; tables not named are empty, or
// hold 0 (the counters) and 0;91 (version).
std::string DumpText(const std::map<std::string, std::vector<std::string>>& rows) {
  // Tables come in cSpamDB order, each with its header and column name line. Only tables whose
  // format has a closing line get one, as in kDumpLines where goodwords and badwords have none.
  // The one-row tables get "0", or "0;91" for version, unless rows names them.
  std::string out;
  for (int i = 0; i < cSpamDB::kTableCount; ++i) {
    const std::string name = cSpamDB::kTables[i].name;
    out += "--- Dump table " + name + " ----\n" + ColumnNameLine(i) + "\n";
    std::vector<std::string> lines;
    if (auto it = rows.find(name); it != rows.end())
      lines = it->second;
    else if (kDumpFormats[i].oneRow)
      lines = {name == "version" ? "0;91" : "0"};
    for (const std::string& line : lines) out += line + "\n";
    if (kDumpFormats[i].closingLine) out += "---------------------------------\n";
  }
  return out;
}

// The number (1-based) of the first line of `text` equal to `line`.
int LineOf(const std::string& text, const std::string& line) {
  int n = 1;
  size_t pos = 0;
  for (;;) {
    const size_t eol = text.find('\n', pos);
    // When no '\n' is left, eol is npos and compare takes the rest of the text, so a last line
    // without a line end is still matched before -1 is returned.
    if (text.compare(pos, eol - pos, line) == 0) return n;
    if (eol == std::string::npos) return -1;
    pos = eol + 1;
    ++n;
  }
}

// `text` with line `n` (1-based) replaced by `line`, or cut off from it
// on with `cut`.
std::string WithLine(const std::string& text, int n, const std::string& line, bool cut = false) {
  size_t pos = 0;
  // Skips n - 1 line ends, so text must hold at least n lines. With cut, line n and everything
  // after it are dropped.
  for (int i = 1; i < n; ++i) pos = text.find('\n', pos) + 1;
  if (cut) return text.substr(0, pos);
  const size_t eol = text.find('\n', pos);
  // substr(eol) starts at line n's own '\n', so the line end stays after the new text.
  return text.substr(0, pos) + line + text.substr(eol);
}

// A database trained on the sample buffers, news included, with the news
// of the sample poll in its duplicate table; its dump is kept for the
// suite.
class ImportTest : public ::testing::Test {
 protected:
  // Builds the trained database once for the whole suite from three example files, and keeps its
  // dump in s_dump. Every test compares against that dump, so tests that change a database use
  // CopyTrained in their own directory.
  static void SetUpTestSuite() {
    s_trained = new testutil::TempDir;
    const std::string d = s_trained->path();
    for (const char* name : {"good.zer", "bad.zer", "poll.zer"})
      WriteFile(d + "/" + name, ReadFile(std::string(VESKA_SOURCE_DIR) + "/examples/" + name));
    for (auto args : std::vector<std::vector<std::string>>{
             {"-g", "-n", "good.zer"}, {"-b", "-n", "bad.zer"}, {"-t", "-u", "-f", "-n", "poll.zer"}}) {
      // Each run names spam.db and the log in front of its own flags.
      args.insert(args.begin(), {"-dspam.db", "-oveska.log"});
      auto r = RunVeska(args, d, {"TMP=" + d});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    s_dump = new std::string(DumpOf(d, "spam.db"));
  }
  static void TearDownTestSuite() {
    delete s_trained;
    delete s_dump;
  }
  // A copy of the trained database as spam.db in this test's directory.
  void CopyTrained() {
    // A copy in this test's own TempDir, so the shared trained database is never written.
    WriteFile(dir.file("spam.db"), ReadFile(s_trained->file("spam.db")));
  }
  inline static testutil::TempDir* s_trained = nullptr;
  inline static std::string* s_dump = nullptr;
  testutil::TempDir dir;
};

TEST_F(ImportTest, TrainedDumpLoadsBackByteForByte) {
  const std::string& dump = *s_dump;
  // A table is empty in the dump when its column line is directly followed by "---": either the
  // closing line or the next table's header. These five tables must have rows, so loading them
  // back tests real data.
  for (const char* table : {"goodwords", "badwords", "goodcrc32", "badcrc32", "dupecheck"})
    ASSERT_EQ(dump.find(std::string("--- Dump table ") + table + " ----\n" +
                        ColumnNameLine(DumpTableIndex(table)) + "\n---"),
              std::string::npos)
        << table << " is empty in the trained dump";
  std::string crlf;
  // Turns each LF into CR LF so the same content is loaded with both line ends.
  for (char c : dump) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteFile(dir.file("lf.txt"), dump);
  WriteFile(dir.file("crlf.txt"), crlf);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdinPath;
    const char* db;
  };
  // The dump file name may come after the options, and "-" reads the dump from standard input.
  const Case cases[] = {
      {"LF", {"lf.txt", "-dlf.db", "-oimport.log"}, "", "lf.db"},
      {"CR LF, options first", {"-dcrlf.db", "-oimport.log", "crlf.txt"}, "", "crlf.db"},
      {"stdin", {"-dstdin.db", "-", "-oimport.log"}, dir.file("crlf.txt"), "stdin.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Import(dir.path(), c.args, c.stdinPath);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Import beendet: "), std::string::npos) << r.out;
    EXPECT_EQ(DumpOf(dir.path(), c.db), dump);
  }
  // stdin.db was filled by the case before, so without -m this run must be refused.
  EXPECT_EQ(Import(dir.path(), {"-", "-dstdin.db", "-oimport.log"}, dir.file("lf.txt")).exitCode, 1)
      << "a second load without -m";

  // Every run appended to the log.
  const std::string log = ReadFile(dir.file("import.log"));
  EXPECT_NE(log.find("veska-import. Arg[1]:<lf.txt>\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Import beendet: "), std::string::npos);
  EXPECT_NE(log.find("Protokolldatei: import.log geoeffnet\n"), std::string::npos);
  // rfind finds the refused last run's line, while find finds the earlier successful ones in the
  // log that all runs share.
  EXPECT_NE(log.rfind("returning with rc: Error(1)\n"), std::string::npos);
  EXPECT_NE(log.find("returning with rc: Okay(0)\n"), std::string::npos);
}

TEST_F(ImportTest, OddValuesLoadBackByteForByte) {
  // What the dump writes as it is: words with ';', quotes and code page
  // 437 bytes, the word NULL, counts of 0 and below, dates missing.
  WriteFile(dir.file("empty.txt"), DumpText({}));
  // Importing an empty dump creates odd.db with its tables, ready for the direct inserts below.
  ASSERT_EQ(Import(dir.path(), {"empty.txt", "-dodd.db", "-oimport.log"}).exitCode, 0);
  {
    testutil::SqlFile db(dir.file("odd.db"), true);
    ASSERT_EQ(db.Exec("INSERT INTO goodwords VALUES('HOST;PORT', '2', '20240101');"
                      "INSERT INTO goodwords VALUES(';', '1', '20240101');"
                      "INSERT INTO goodwords VALUES('NULL', '0', NULL);"
                      "INSERT INTO goodwords VALUES('O''BRIEN', '-3', '20240102');"
                      "INSERT INTO badwords VALUES(CAST(X'8184941BE1' AS TEXT), '5', '20240103');"
                      "INSERT INTO badwords VALUES('', '1', '20240103');"
                      "INSERT INTO wordsnot VALUES('A;B');"
                      "INSERT INTO goodcrc32 VALUES(0, NULL);"
                      "INSERT INTO dupecheck VALUES('0', '2024;01');"),
              "");
  }
  const std::string dump = DumpOf(dir.path(), "odd.db");
  // Proves the word with ';' is written raw into the dump and not quoted, so the import has to
  // split it back.
  ASSERT_NE(dump.find("HOST;PORT;2;20240101\n"), std::string::npos) << dump;
  WriteFile(dir.file("odd.txt"), dump);
  auto r = Import(dir.path(), {"odd.txt", "-dcopy.db", "-oimport.log"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DumpOf(dir.path(), "copy.db"), dump);
}

TEST_F(ImportTest, AFilledDatabaseIsRefusedWithoutMerge) {
  CopyTrained();
  // The trained copy already has rows in goodwords; the message names that table, and the final
  // dump shows nothing was written.
  WriteFile(dir.file("dump.txt"), DumpText({{"goodwords", {"NEU;1;20240101"}}}));
  auto r = Import(dir.path(), {"dump.txt", "-dspam.db", "-oimport.log"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Die Spamdatenbank <spam.db> enthaelt schon Daten (Tabelle goodwords). "
                       "Ohne -m wird nur in eine leere Spamdatenbank geladen\n"
                       "Import abgebrochen, die Spamdatenbank <spam.db> bleibt unveraendert\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(DumpOf(dir.path(), "spam.db"), *s_dump);
}

TEST_F(ImportTest, MergeAddsTheCountsOfTwoDumps) {
  // In the merged result the counts add up: HALLO 2 + 5 = 7, GEWINN 1 + 4 = 5, and the counters 2
  // + 3 and 1 + 2. WEG reaches 3 + -3 = 0 and is gone. The later date wins, so GEWINN keeps
  // 20240101 over 20231231. X in wordsnot appears once, goodcrc32 11 takes the later date, and
  // version stays 0;91 although b.txt says 0;92.
  WriteFile(dir.file("a.txt"),
            DumpText({{"goodwords", {"HALLO;2;20240101", "WEG;3;20240101"}},
                      {"badwords", {"GEWINN;1;20240101"}},
                      {"goodmsgscnt", {"2"}},
                      {"badmsgscnt", {"1"}},
                      {"wordsnot", {"X"}},
                      {"goodcrc32", {"11;20240101"}},
                      {"dupecheck", {"A1;20240101"}}}));
  WriteFile(dir.file("b.txt"),
            DumpText({{"goodwords", {"WEG;-3;20240102", "NEU;1;20240102", "HALLO;5;20240102"}},
                      {"badwords", {"GEWINN;4;20231231"}},
                      {"goodmsgscnt", {"3"}},
                      {"badmsgscnt", {"2"}},
                      {"wordsnot", {"X", "Y"}},
                      {"goodcrc32", {"12;20240102", "11;20240102"}},
                      {"dupecheck", {"B2;20240102"}},
                      {"version", {"0;92"}}}));
  auto a = Import(dir.path(), {"a.txt", "-dspam.db", "-oimport.log"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  auto b = Import(dir.path(), {"-m", "b.txt", "-dspam.db", "-oimport.log"});
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_NE(b.out.find("Import von <b.txt> in die Spamdatenbank <spam.db>, zusammenfuehren (-m)\n"),
            std::string::npos)
      << b.out;
  // WEG reached 0 and went; the later dates stay; the database's version
  // row stays.
  EXPECT_EQ(DumpOf(dir.path(), "spam.db"),
            DumpText({{"goodwords", {"NEU;1;20240102", "HALLO;7;20240102"}},
                      {"badwords", {"GEWINN;5;20240101"}},
                      {"goodmsgscnt", {"5"}},
                      {"badmsgscnt", {"3"}},
                      {"wordsnot", {"X", "Y"}},
                      {"goodcrc32", {"11;20240102", "12;20240102"}},
                      {"dupecheck", {"A1;20240101", "B2;20240102"}}}));
}

TEST_F(ImportTest, AFaultyDumpIsRolledBackWithItsLineNamed) {
  const std::string& dump = *s_dump;
  // +2 skips the header and the column line, giving the first row of badcrc32, or the single row
  // of badmsgscnt for badCount below.
  const int badCrcRow = LineOf(dump, "--- Dump table badcrc32 ----") + 2;
  const int dupeHeader = LineOf(dump, "--- Dump table dupecheck ----");
  const int badCount = LineOf(dump, "--- Dump table badmsgscnt ----") + 2;
  const int versionColumns = LineOf(dump, "major;minor");
  const int lastLine = LineOf(dump, "0;91");
  ASSERT_GT(dupeHeader, 0);
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // The faults lie behind most rows, so that a partial load would show.
  const Case cases[] = {
      {"fields", WithLine(dump, badCrcRow, "1;20240101;1"),
       "Zeile " + std::to_string(badCrcRow) + ": 3 statt 2 Felder (Tabelle badcrc32)"},
      {"number", WithLine(dump, badCount, "zwei"),
       "Zeile " + std::to_string(badCount) +
           ": Spalte anzahl der Tabelle badmsgscnt: <zwei> ist keine Zahl im erlaubten Bereich"},
      {"unknown table", WithLine(dump, dupeHeader, "--- Dump table dupes ----"),
       "Zeile " + std::to_string(dupeHeader) + ": unbekannte Tabelle <dupes>"},
      {"column names", WithLine(dump, versionColumns, "0;91"),
       "Zeile " + std::to_string(versionColumns) +
           ": Spaltenzeile \"major;minor\" der Tabelle version erwartet"},
      {"truncated", WithLine(dump, lastLine + 1, "", true),
       "Zeile " + std::to_string(lastLine) +
           ": Dateiende in Tabelle version, es fehlt die Schlusszeile"},
  };
  // One copy serves all cases. Each case runs with -m and must leave the dump unchanged, so a
  // fault late in the file must undo the rows loaded before it.
  CopyTrained();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.file("bad.txt"), c.text);
    auto r = Import(dir.path(), {"bad.txt", "-m", "-dspam.db", "-oimport.log"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Dumpdatei <bad.txt>: " + c.error + "\n" +
                         "Import abgebrochen, die Spamdatenbank <spam.db> bleibt unveraendert\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(DumpOf(dir.path(), "spam.db"), dump);
  }
  // Into a fresh database just the same: nothing of the dump stays.
  auto r = Import(dir.path(), {"bad.txt", "-dnew.db", "-oimport.log"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(DumpOf(dir.path(), "new.db"), DumpText({}));
  EXPECT_NE(ReadFile(dir.file("import.log")).find(cases[4].error), std::string::npos);
}

TEST_F(ImportTest, LongImportsReportProgress) {
  std::vector<std::string> words;
  // 25000 rows pass both progress marks, at 10000 and 20000, while the last 5000 bring no third
  // message.
  for (int i = 0; i < 25000; ++i) words.push_back("WORT" + std::to_string(i) + ";1;20240101");
  WriteFile(dir.file("big.txt"), DumpText({{"goodwords", words}}));
  auto r = Import(dir.path(), {"big.txt", "-oimport.log"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("10000 Zeilen geladen\n20000 Zeilen geladen\n"), std::string::npos) << r.out;
  // The summary pads the table name before the row count.
  EXPECT_NE(r.out.find("goodwords           25000 Zeilen\n"), std::string::npos) << r.out;
  // The default database name, as veska's.
  EXPECT_TRUE(FileExists(dir.file("spam.db")));
  // Progress is for the console only.
  EXPECT_EQ(ReadFile(dir.file("import.log")).find("Zeilen geladen"), std::string::npos);
}

TEST_F(ImportTest, CommandLine) {
  // Without arguments, the usage text has to start standard output.
  auto r = Import(dir.path(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind(kUsageHead, 0), 0u) << r.out;

  WriteFile(dir.file("a.txt"), DumpText({}));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-oimport.log"}, "Dumpdatei fehlt\n"},
      {{"a.txt", "b.txt"}, "Nur eine Dumpdatei ist zulaessig: <b.txt>\n"},
      {{"a.txt", "-x"}, "veska-import: Ungueltiges flag '-x'\n"},
      {{"a.txt", "-d"}, "Flag -d muss im Format -dDatenbankname angegeben werden\n"},
      {{"a.txt", "-da.db", "-db.db"}, "Flag -d nur einmal zulaessig\n"},
      {{"a.txt", "-o"}, "Flag -o muss im Format -oProtokolldatei angegeben werden\n"},
      {{"a.txt", "-mx"}, "flag -m falsch benutzt\n"},
      {{"a.txt", "-m", "-m"}, "Flag -m nur einmal zulaessig\n"},
      {{"fehlt.txt"},
       "Die Dumpdatei <fehlt.txt> konnte nicht geoeffnet werden\nFehler: No such file or "
       "directory\n"},
      {{"."}, "Die Dumpdatei <.> ist ein Verzeichnis\n"},
      {{"a.txt", "-da.txt"}, "Die Dumpdatei <a.txt> ist die Spamdatenbank\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    // Every run logs to import.log unless the case already ends with that flag.
    if (args.back() != "-oimport.log") args.push_back("-oimport.log");
    r = Import(dir.path(), args);
    EXPECT_EQ(r.exitCode, 1);
    // rfind(msg, 0) == 0 means standard error begins with the message.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // Nothing is opened or created before the command line and the dump
    // file are right.
    EXPECT_FALSE(FileExists(dir.file("spam.db")));
    // a.txt must stay unchanged even where the case names it as the database.
    EXPECT_EQ(ReadFile(dir.file("a.txt")), DumpText({}));
  }
  // Wrong usage shows the usage text after the message.
  r = Import(dir.path(), {"a.txt", "-x", "-oimport.log"});
  EXPECT_NE(r.err.find(kUsageHead), std::string::npos) << r.err;
}

}  // namespace
