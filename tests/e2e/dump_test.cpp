// Database maintenance seen from the command line: the dump of all tables
// (-x) and, in test runs, the word reorganisation (WORDSREORG), the status
// block and the warning about a database with too few words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e_util.h"
#include "base/log.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

// Runs SQL on a database file (read-write); false on any error.
bool Sql(const std::string& path, const std::string& sql) {
  // Opens the file writable; Exec yields an empty string on success, so any error text it returns
  // turns into false.
  return e2e::Db(path, true).Exec(sql).empty();
}

// The dump of the tables that the tests below never fill: badmsgscnt at
// its first value, wordsnot and wordsnotheader empty.
const char kUnfilledTablesDump[] =
    "--- Dump table badmsgscnt ----\n"
    "anzahl\n"
    "0\n"
    "---------------------------------\n"
    "--- Dump table wordsnot ----\n"
    "wort\n"
    "---------------------------------\n"
    "--- Dump table wordsnotheader ----\n"
    "wort\n"
    "---------------------------------\n";

// The complete -x output for a schema without rows: the word tables print only their column line
// with no closing rule, both message counters show 0 and the version table holds one row.
const std::string kEmptyDump = std::string(
    "--- Dump table goodwords ----\n"
    "wort;anzahl;upddate\n"
    "--- Dump table badwords ----\n"
    "wort;anzahl;upddate\n"
    "--- Dump table goodmsgscnt ----\n"
    "anzahl\n"
    "0\n"
    "---------------------------------\n") +
    kUnfilledTablesDump +
    "--- Dump table goodcrc32 ----\n"
    "crc32;upddate\n"
    "---------------------------------\n"
    "--- Dump table badcrc32 ----\n"
    "crc32;upddate\n"
    "---------------------------------\n"
    "--- Dump table dupecheck ----\n"
    "crc64;eda\n"
    "---------------------------------\n"
    "--- Dump table version ----\n"
    "major;minor\n"
    "0;91\n"
    "---------------------------------\n";

// Each test gets its own temporary directory; Run goes through e2e::RunOnDb there, and the tests
// below expect that run to use spam.db and veska.log in that directory.
class DumpTest : public ::testing::Test {
 protected:
  testutil::RunResult Run(std::vector<std::string> args) {
    return e2e::RunOnDb(dir.path(), std::move(args));
  }
  std::string DbPath() const { return dir.file("spam.db"); }
  std::string Log() const { return ReadFile(dir.file("veska.log")); }
  // An empty file is a database without tables; the first dump creates them.
  void CreateSchema() {
    WriteFile(DbPath(), "");
    auto r = Run({"-x"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  testutil::TempDir dir;
};

TEST_F(DumpTest, MissingDatabaseFileIsAnErrorAndStaysMissing) {
  // With no database file the dump fails with exit 1 and writes nothing to stdout; the file must
  // not be created as a side effect, and the log records errno 2, the standard "no such file"
  // code.
  auto r = Run({"-x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Die Datenbankdatei spam.db existiert nicht\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(FileExists(DbPath()));
  EXPECT_NE(Log().find("Die Datenbankdatei spam.db existiert nicht, errno: 2\n"
                       "returning with rc: Error(1)\n"),
            std::string::npos);
}

TEST_F(DumpTest, FreshDatabaseGetsItsTablesAndDumpsThemEmpty) {
  WriteFile(DbPath(), "");
  auto r = Run({"-x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first dump's stdout starts with the creation messages in testutil::kNewDbLines; the second
  // run prints the dump alone, so those messages appear only when tables are actually created.
  EXPECT_EQ(r.out, testutil::kNewDbLines + kEmptyDump);
  const std::string log = Log();
  EXPECT_NE(log.find("Datenbankdatei spam.db existiert, size: 0 KB\nSQLite-Version: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("returning with rc: Okay(0)\n"), std::string::npos);

  // Once the tables exist only the dump is written.
  r = Run({"-x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kEmptyDump);
}

TEST_F(DumpTest, MissingTablesAreCreatedBeforeTheDump) {
  CreateSchema();
  // Two tables are dropped and the version row removed; the next -x reports each recreated table
  // and the refilled version, in that order, ahead of the dump.
  ASSERT_TRUE(Sql(DbPath(), "DROP TABLE wordsnot; DROP TABLE dupecheck; DELETE FROM version;"));
  auto r = Run({"-x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Table wordsnot created\nTable dupecheck created\n"
                               "Table version filled\n") +
                       kEmptyDump);
}

TEST_F(DumpTest, SmallDatabaseByteForByte) {
  CreateSchema();
  // Counts and dates go in as texts, the way the word store binds them;
  // the dump must order the counts as numbers (9 < 10 < 100).
  ASSERT_TRUE(Sql(DbPath(),
                  "INSERT INTO goodwords VALUES('ZEHN', '10', '20240301');"
                  "INSERT INTO goodwords VALUES('HUNDERT', '100', '20240302');"
                  "INSERT INTO goodwords VALUES('NEUN', '9', '20240303');"
                  "INSERT INTO goodwords VALUES('ACHT;9', '9', NULL);"
                  "INSERT INTO goodwords VALUES('MINUS', '-2', '20240304');"
                  "INSERT INTO badwords VALUES('VIAGRA', '3', '20240305');"
                  "INSERT INTO badwords VALUES('CASINO', '3', '20240305');"
                  "UPDATE goodmsgscnt SET anzahl = anzahl + 2;"
                  "INSERT INTO goodcrc32 VALUES(4294967295, 20240301);"
                  "INSERT INTO dupecheck VALUES('A1B2C3D4E5F60718', '20050327');"));
  // Giving a file name after -x sends the dump there, and stdout stays empty.
  auto r = Run({"-xdump.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Rows sort by count, then word: MINUS at -2 comes first, and of the two words counted 9,
  // "ACHT;9" precedes NEUN. A semicolon inside a word is written unescaped and a NULL date prints
  // as NULL, which gives the row ACHT;9;9;NULL.
  const std::string expected = std::string(
      "--- Dump table goodwords ----\n"
      "wort;anzahl;upddate\n"
      "MINUS;-2;20240304\n"
      "ACHT;9;9;NULL\n"
      "NEUN;9;20240303\n"
      "ZEHN;10;20240301\n"
      "HUNDERT;100;20240302\n"
      "--- Dump table badwords ----\n"
      "wort;anzahl;upddate\n"
      "CASINO;3;20240305\n"
      "VIAGRA;3;20240305\n"
      "--- Dump table goodmsgscnt ----\n"
      "anzahl\n"
      "2\n"
      "---------------------------------\n") +
      kUnfilledTablesDump +
      "--- Dump table goodcrc32 ----\n"
      "crc32;upddate\n"
      "4294967295;20240301\n"
      "---------------------------------\n"
      "--- Dump table badcrc32 ----\n"
      "crc32;upddate\n"
      "---------------------------------\n"
      "--- Dump table dupecheck ----\n"
      "crc64;eda\n"
      "A1B2C3D4E5F60718;20050327\n"
      "---------------------------------\n"
      "--- Dump table version ----\n"
      "major;minor\n"
      "0;91\n"
      "---------------------------------\n";
  EXPECT_EQ(ReadFile(dir.file("dump.txt")), expected);
}

TEST_F(DumpTest, TrainedDatabaseDumpsEveryWordInCountOrder) {
  // The dump goes once to stdout and once to a file; both must be identical byte for byte.
  ASSERT_TRUE(e2e::TrainDb(dir.path(), DbPath()));
  auto toStdout = Run({"-x"});
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  auto toFile = Run({"-xdump.txt"});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  const std::string dump = ReadFile(dir.file("dump.txt"));
  EXPECT_EQ(dump, toStdout.out);

  e2e::Db db(DbPath());
  ASSERT_TRUE(db.ok());
  for (const char* table : {"goodwords", "badwords"}) {
    SCOPED_TRACE(table);
    const std::string head = std::string("--- Dump table ") + table + " ----\nwort;anzahl;upddate\n";
    size_t pos = dump.find(head);
    ASSERT_NE(pos, std::string::npos);
    pos += head.size();
    // The first row must pass the order check, so the previous count starts far below any count in
    // the tables and the previous word is empty.
    long long rows = 0, lastCount = -1000000;
    std::string lastWord;
    // Rows are read until the next table header, which starts with "--- ".
    while (pos < dump.size() && dump.compare(pos, 4, "--- ") != 0) {
      const size_t eol = dump.find('\n', pos);
      const std::string line = dump.substr(pos, eol - pos);
      pos = eol + 1;
      // A word may itself contain ';', so it ends at the second-last semicolon: for
      // "ACHT;9;9;NULL" the last ';' is at 8, the search from 7 finds 6, the word is "ACHT;9" and
      // atoll reads 9 from "9;NULL".
      const size_t a = line.rfind(';', line.rfind(';') - 1);
      const std::string word = line.substr(0, a);
      const long long count = std::atoll(line.c_str() + a + 1);
      EXPECT_EQ(db.Word(table, word), count) << line;
      // Each row must have a higher count than the one before, or the same count and a greater
      // word, matching ORDER BY anzahl, wort.
      EXPECT_TRUE(count > lastCount || (count == lastCount && word > lastWord)) << line;
      lastCount = count;
      lastWord = word;
      ++rows;
    }
    EXPECT_EQ(rows, db.Rows(table));
    // More than 15 rows make sure the order and count checks ran over a real list, not one or two
    // rows.
    EXPECT_GT(rows, 15);
  }
  // The trained database counts five good and five bad messages, and the dump prints those
  // counters.
  EXPECT_NE(dump.find("--- Dump table goodmsgscnt ----\nanzahl\n5\n"), std::string::npos);
  EXPECT_NE(dump.find("--- Dump table badmsgscnt ----\nanzahl\n5\n"), std::string::npos);
}

TEST_F(DumpTest, SqlTraceListsTheDumpQueries) {
  CreateSchema();
  // The -l option writes the SQL trace; it must show the ORDER BY queries that produce the order
  // checked above.
  auto r = Run({"-x", "-lsql.log"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string trace = ReadFile(dir.file("sql.log"));
  EXPECT_NE(trace.find("SELECT * FROM goodwords ORDER BY anzahl, wort;\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("SELECT * FROM badwords ORDER BY anzahl, wort;\n"), std::string::npos);
  EXPECT_NE(trace.find("SELECT * FROM version;\n"), std::string::npos);
}

TEST_F(DumpTest, DumpFileThatCannotBeWrittenFails) {
  CreateSchema();
  const std::string db = ReadFile(DbPath());
  // The directory "fehlt" does not exist, so opening the dump file fails with errno 2; no
  // directory may be created and the database bytes stay the same.
  auto r = Run({"-x" + dir.file("fehlt/dump.txt")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Dumpfile <" + dir.file("fehlt/dump.txt") +
                       "> konnte nicht geoeffnet werden\nerrno: 2: No such file or directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(dir.file("fehlt")));
  EXPECT_EQ(ReadFile(DbPath()), db);

  // The database itself is never taken as the dump file.
  r = RunVeska({"-xspam.db", "-oveska.log"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Dumpfile <spam.db> ist die Datenbankdatei und wird nicht ueberschrieben\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(DbPath()), db);

  // A full disk: the dump is lost, which must not count as success.
  r = Run({"-x/dev/full"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Der Dump nach </dev/full> konnte nicht vollstaendig geschrieben werden\n"),
            std::string::npos)
      << r.err;

  // The shell sends stdout to /dev/full so the dump to stdout fails the same way; std::system
  // returns a wait status, decoded with WIFEXITED and WEXITSTATUS.
  const std::string cmd = std::string("cd ") + dir.path() + " && " + VESKA_EXE +
                          " -x -dspam.db -oveska.log >/dev/full 2>err.txt";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadFile(dir.file("err.txt"))
                .find("Der Dump nach <stdout> konnte nicht vollstaendig geschrieben werden\n"),
            std::string::npos);
}

TEST_F(DumpTest, ForeignFilesAreRefusedUnchanged) {
  const std::string cases[] = {
      std::string("** This file contains an SQLite 2.1 database **") + std::string(1, '\0') +
          std::string(2000, '\x55'),
      std::string(4096, 'x'),
  };
  // Neither file is taken for a spam database: each run exits 1, leaves the file byte-identical
  // and creates no dump file.
  for (const std::string& contents : cases) {
    WriteFile(DbPath(), contents);
    auto r = Run({"-xdump.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Die Spamdatenbank <spam.db> konnte nicht geoeffnet werden"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(DbPath()), contents);
    EXPECT_FALSE(FileExists(dir.file("dump.txt")));
  }
}

// ---- Maintenance in the buffer run ----

// SQL that inserts `n` words "<prefix><i>" with count 2 into `table`.
std::string WordRows(const char* table, const std::string& prefix, int n) {
  // One INSERT per word, counted as the text '2'; for ("goodwords", "G", 2) the rows are G0 and
  // G1.
  std::string sql;
  for (int i = 0; i < n; ++i)
    sql += std::string("INSERT INTO ") + table + " VALUES('" + prefix + std::to_string(i) +
           "', '2', '20240101');";
  return sql;
}

TEST_F(DumpTest, TestRunsReportTheStatusAndWarnAboutTooFewWords) {
  // A test run (-t or -a) logs the status block and warns when either word table has fewer than 15
  // rows, so 14 warns and 15 does not; the -g case expects neither.
  struct Case {
    const char* mode;
    int good;
    int bad;
    bool status;
    bool warning;
  } cases[] = {
      {"-t", 14, 100, true, true},
      {"-t", 15, 15, true, false},
      {"-a", 100, 14, true, true},
      {"-g", 0, 0, false, false},  // registration never queries the counts
  };
  WriteFile(dir.file("p.zer"), e2e::GoodMail(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.good) + "/" + std::to_string(c.bad));
    // The log is removed each round so the searches below cannot match an earlier case's output;
    // the database is removed at the end so CreateSchema starts from an empty file.
    std::remove(dir.file("veska.log").c_str());
    CreateSchema();
    // The rows go in within one transaction, and goodmsgscnt is set to 4 so the expected status
    // block shows GoodMsgs 4.
    ASSERT_TRUE(Sql(DbPath(), "BEGIN;" + WordRows("goodwords", "G", c.good) +
                              WordRows("badwords", "B", c.bad) +
                              "UPDATE goodmsgscnt SET anzahl = 4; COMMIT;"));
    auto r = Run({c.mode, "p.zer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string warning =
        "WARNUNG: die Spamdatenbank enthaelt zu wenig Eintragungen.\n"
        "Die Anzahl 'guter' und/oder die Anzahl 'schlechter' Woerter ist zu gering.\n"
        "KEINE Msg wird als Spam erkannt werden!\n\n";
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warning) << r.out;
    const std::string log = Log();
    const std::string sep = kSeparatorLine;
    // In the log the warning stands between two separator lines.
    EXPECT_EQ(log.find(sep + warning + sep) != std::string::npos, c.warning);
    char block[256];
    // The word counts are right-aligned in six places by %6d, so 14 gives "    14".
    std::snprintf(block, sizeof block,
                  "GoodMsgs:            4\nBadMsgs:             0\nGoodWords:      %6d\n"
                  "BadWords:       %6d\nWordsNot:            0\nWordsNotHeader:      0\n",
                  c.good, c.bad);
    EXPECT_EQ(log.find(block) != std::string::npos, c.status) << log;
    EXPECT_EQ(log.find("Status Spam-DB: spam.db (Time: ") != std::string::npos, c.status);
    std::remove(DbPath().c_str());
  }
}

class ReorgTest : public DumpTest {
 protected:
  void SetUp() override {
    // Trains a database and sets up words due for deletion; dueGood and dueBad count them by the
    // rule the tests expect: count 1, date before 20240101, and the word absent from the other
    // table.
    ASSERT_TRUE(e2e::TrainDb(dir.path(), DbPath()));
    // Age the whole database and let a few words be counted once: those
    // are due, except where a word is in both tables.
    ASSERT_TRUE(Sql(DbPath(),
                    "UPDATE goodwords SET upddate = '20000101';"
                    "UPDATE badwords SET upddate = '20000101';"
                    "UPDATE goodwords SET anzahl = '1' WHERE rowid IN "
                    "(SELECT rowid FROM goodwords ORDER BY wort LIMIT 5);"
                    "UPDATE badwords SET anzahl = '1' WHERE rowid IN "
                    "(SELECT rowid FROM badwords ORDER BY wort DESC LIMIT 3);"
                    "INSERT INTO goodwords VALUES('BEIDE', '1', '20000101');"
                    "INSERT INTO badwords VALUES('BEIDE', '1', '20000101');"
                    "INSERT INTO goodwords VALUES('HEUTE', '1', '29991231');"));
    e2e::Db db(DbPath());
    dueGood = db.Int(
        "SELECT COUNT(*) FROM goodwords WHERE anzahl = 1 AND upddate < 20240101 AND wort NOT IN "
        "(SELECT wort FROM badwords)");
    dueBad = db.Int(
        "SELECT COUNT(*) FROM badwords WHERE anzahl = 1 AND upddate < 20240101 AND wort NOT IN "
        "(SELECT wort FROM goodwords)");
    goodRows = db.Rows("goodwords");
    badRows = db.Rows("badwords");
    WriteFile(dir.file("p.zer"), e2e::GoodMail(9));
  }
  long long dueGood = 0, dueBad = 0, goodRows = 0, badRows = 0;
};

TEST_F(ReorgTest, WordsReorgFromTheConfigurationDeletesOldSingleWords) {
  ASSERT_GT(dueGood, 0);
  ASSERT_GT(dueBad, 0);
  // With WORDSREORG = 30 in a test run exactly the due words go; afterwards only BEIDE is still an
  // old good word counted once.
  WriteFile(dir.file("veska.cfg"), "WORDSREORG = 30\n");
  auto r = Run({"-t", "-cveska.cfg", "p.zer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  e2e::Db db(DbPath());
  EXPECT_EQ(db.Rows("goodwords"), goodRows - dueGood);
  EXPECT_EQ(db.Rows("badwords"), badRows - dueBad);
  EXPECT_EQ(db.Word("goodwords", "BEIDE"), 1);
  EXPECT_EQ(db.Word("badwords", "BEIDE"), 1);
  EXPECT_EQ(db.Word("goodwords", "HEUTE"), 1);
  EXPECT_EQ(db.Int("SELECT COUNT(*) FROM goodwords WHERE anzahl = 1 AND upddate < 20240101"), 1);
  const std::string log = Log();
  // The reorganisation line follows a separator and gives the number deleted from each table.
  const std::string line = kSeparatorLine + std::string("DbWordsReorg: Words deleted. good: ") +
                           std::to_string(dueGood) + ", bad: " + std::to_string(dueBad) +
                           " (Time: ";
  const size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  // The status block follows and counts what is left.
  char status[64];
  // The search starts at the reorganisation line so it finds the status block after it, which must
  // show the reduced row counts padded by %6lld.
  std::snprintf(status, sizeof status, "GoodWords:      %6lld\nBadWords:       %6lld\n",
                goodRows - dueGood, badRows - dueBad);
  EXPECT_NE(log.find(status, at), std::string::npos) << log.substr(at);
}

TEST_F(ReorgTest, NoReorganisationWithoutTheKeyOrInRegistration) {
  // No deletion when the key is missing, when it is 0, or in a registration run, even one
  // configured with 30.
  struct Case {
    const char* mode;
    const char* cfg;
  } cases[] = {
      {"-t", "DBPREREAD = ja\n"},  // key missing
      {"-t", "WORDSREORG = 0\n"},
      {"-g", "WORDSREORG = 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.cfg);
    WriteFile(dir.file("veska.cfg"), c.cfg);
    auto r = Run({c.mode, "-cveska.cfg", "p.zer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Log().find("DbWordsReorg"), std::string::npos);
    e2e::Db db(DbPath());
    // A -g run registers the mail's words, so goodwords may grow; badwords must keep its row
    // count.
    EXPECT_GE(db.Rows("goodwords"), goodRows);
    EXPECT_EQ(db.Rows("badwords"), badRows);
  }
  // The pre-read of the first case was logged.
  EXPECT_NE(Log().find("dbpreread: Size 0 MB, Time: "), std::string::npos);
}

}  // namespace
