// Loading rows into the store's tables (cTableLoader) and the test for a
// store that already holds data (FirstFilledTable).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"
#include "spamdb/tableload.h"
#include "support/testutil.h"

namespace {

using Row = std::vector<const char*>;
using Mode = cTableLoader::Mode;

int TableIndex(const std::string& name) {
  for (int i = 0; i < cSpamDB::kTableCount; ++i)
    if (name == cSpamDB::kTables[i].name) return i;
  return -1;
}

class TableLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    testing::internal::CaptureStdout();
    const int rc = db.Open(dir.file("spam.db").c_str(), 100, err, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << err;
  }

  void Exec(const std::string& sql) {
    std::string err;
    ASSERT_EQ(db.Connection().Exec(sql.c_str(), err), 0) << sql << ": " << err;
  }

  // The rows of `sql`, values joined by ';' and rows by '|', SQL NULL as
  // NULL.
  std::string Rows(const std::string& sql) {
    std::unique_ptr<cSQLiteRS> rs;
    std::string err;
    if (db.Connection().RSOpen(sql.c_str(), rs, err) != 0) return "error: " + err;
    std::string out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (!out.empty()) out += '|';
      for (int c = 0; c < rs->Columns(); ++c) {
        const char* v = nullptr;
        rs->Field(c, v);
        if (c) out += ';';
        out += v ? v : "NULL";
      }
    }
    return out;
  }
  std::string Table(const std::string& name) {
    return Rows("SELECT * FROM " + name + " ORDER BY 1;");
  }

  // Loads `rows` into `table` and finishes, in one committed transaction;
  // "" or the first failure's text.
  std::string LoadAndCommit(Mode mode, const std::string& table, const std::vector<Row>& rows) {
    cTransaction tx(db);
    std::string err;
    if (tx.Begin(true, err) != 0) return "begin: " + err;
    cTableLoader loader(db, mode);
    if (loader.StartTable(TableIndex(table), err) != 0) return "start: " + err;
    for (const Row& row : rows)
      if (loader.AddRow(row.data(), err) != 0) return "row: " + err;
    if (loader.Finish(err) != 0) return "finish: " + err;
    if (tx.Commit(err) != 0) return "commit: " + err;
    return "";
  }

  testutil::TempDir dir;
  cSpamDB db;
};

// What a merge leaves in each kind of table.
struct MergeCase {
  const char* table;
  const char* before;  // SQL that fills the store first
  std::vector<Row> loaded;
  const char* after;   // the table's rows afterwards, ordered
};

TEST_F(TableLoadTest, MergeJoinsTheLoadedRowsByTheRulesOfEachTable) {
  const MergeCase cases[] = {
      {"goodwords",
       "INSERT INTO goodwords VALUES('SUMME','3','20240101');"
       "INSERT INTO goodwords VALUES('NULLSUMME','2','20240105');"
       "INSERT INTO goodwords VALUES('NULLVORHER','0','20240101');"
       "INSERT INTO goodwords VALUES('UNBERUEHRT','4','20240101');"
       "INSERT INTO goodwords VALUES('SPAET','1','20240109');"
       "INSERT INTO goodwords VALUES('OHNEDATUM','1',NULL);",
       {{"SUMME", "2", "20240103"},
        {"NULLSUMME", "-2", "20240101"},
        {"NULLVORHER", "0", nullptr},
        {"NEUNULL", "0", "20240102"},
        {"NEU", "-1", nullptr},
        {"SPAET", "1", "20240101"},
        {"OHNEDATUM", "1", "20240101"}},
       // Counts add up and keep the later date; a word in both whose sum
       // is 0 goes, a word only loaded stays as loaded, even with 0.
       "NEU;-1;NULL|NEUNULL;0;20240102|OHNEDATUM;2;20240101|SPAET;2;20240109|"
       "SUMME;5;20240103|UNBERUEHRT;4;20240101"},
      {"badwords", "INSERT INTO badwords VALUES('MINUS','-1','20240101');",
       {{"MINUS", "1", "20240102"}, {"PLUS", "2", "20240102"}}, "PLUS;2;20240102"},
      {"goodmsgscnt", "UPDATE goodmsgscnt SET anzahl = 5;", {{"3"}}, "8"},
      {"badmsgscnt", "UPDATE badmsgscnt SET anzahl = 5;", {{"-2"}}, "3"},
      {"wordsnot", "INSERT INTO wordsnot VALUES('A');INSERT INTO wordsnot VALUES('B');",
       {{"B"}, {"C"}}, "A|B|C"},
      {"wordsnotheader", "INSERT INTO wordsnotheader VALUES('A');", {{"A"}}, "A"},
      {"goodcrc32",
       "INSERT INTO goodcrc32 VALUES(1, 20240101);INSERT INTO goodcrc32 VALUES(2, 20240105);"
       "INSERT INTO goodcrc32 VALUES(4, NULL);",
       {{"2", "20240103"}, {"3", nullptr}, {"4", "20240102"}, {"1", "20240102"}},
       // A key in both keeps the later date; a date beats NULL.
       "1;20240102|2;20240105|3;NULL|4;20240102"},
      {"badcrc32", "INSERT INTO badcrc32 VALUES(4294967295, 20240101);",
       {{"4294967295", nullptr}}, "4294967295;20240101"},
      {"dupecheck", "INSERT INTO dupecheck VALUES('A1','20240101');",
       {{"A1", "20240102"}, {"B2", "20231231"}}, "A1;20240102|B2;20231231"},
      {"version", "", {{"1", "2"}}, "0;91"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.table);
    Exec(std::string("DELETE FROM ") + c.table + ";");
    if (std::string(c.table) == "version") Exec("INSERT INTO version VALUES(0,91);");
    if (std::string(c.table).find("msgscnt") != std::string::npos)
      Exec(std::string("INSERT INTO ") + c.table + " VALUES(0);");
    Exec(c.before);
    EXPECT_EQ(LoadAndCommit(Mode::kMerge, c.table, c.loaded), "");
    EXPECT_EQ(Table(c.table), c.after);
  }
  // The rows were collected in temporary tables, gone after the merge.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM temp.sqlite_master;"), "0");
}

TEST_F(TableLoadTest, LoadReplacesTheOneRowTablesAndKeepsNullsApart) {
  EXPECT_EQ(LoadAndCommit(Mode::kLoad, "goodmsgscnt", {{"7"}}), "");
  EXPECT_EQ(Table("goodmsgscnt"), "7");
  EXPECT_EQ(LoadAndCommit(Mode::kLoad, "version", {{"0", "90"}}), "");
  EXPECT_EQ(Table("version"), "0;90");
  // The text NULL is a word; only the null pointer is SQL NULL.
  EXPECT_EQ(LoadAndCommit(Mode::kLoad, "goodwords", {{"NULL", "3", nullptr}}), "");
  EXPECT_EQ(Rows("SELECT wort IS NULL, typeof(anzahl), upddate IS NULL FROM goodwords;"),
            "0;integer;1");
}

TEST_F(TableLoadTest, AKeyLoadedTwiceIsRefusedAsDuplicateInBothModes) {
  for (Mode mode : {Mode::kLoad, Mode::kMerge}) {
    cTransaction tx(db);
    std::string err;
    ASSERT_EQ(tx.Begin(true, err), 0) << err;
    cTableLoader loader(db, mode);
    ASSERT_EQ(loader.StartTable(TableIndex("goodcrc32"), err), 0) << err;
    const Row row = {"17", "20240101"};
    ASSERT_EQ(loader.AddRow(row.data(), err), 0) << err;
    // The same number written otherwise is the same key.
    const Row again = {"017", "20240102"};
    const int rc = loader.AddRow(again.data(), err);
    EXPECT_TRUE(cTableLoader::IsDuplicateKey(rc)) << rc << " " << err;
    ASSERT_EQ(tx.RollBack(err), 0) << err;
  }
  cTableLoader idle(db, Mode::kLoad);
  std::string err;
  const Row row = {"A"};
  const int rc = idle.AddRow(row.data(), err);
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(cTableLoader::IsDuplicateKey(rc));
}

TEST_F(TableLoadTest, RollbackLeavesNeitherRowsNorTemporaryTables) {
  Exec("INSERT INTO goodwords VALUES('ALT','2','20240101');");
  {
    cTransaction tx(db);
    std::string err;
    ASSERT_EQ(tx.Begin(true, err), 0) << err;
    cTableLoader loader(db, Mode::kMerge);
    ASSERT_EQ(loader.StartTable(TableIndex("goodwords"), err), 0) << err;
    const Row row = {"ALT", "-2", "20240102"};
    ASSERT_EQ(loader.AddRow(row.data(), err), 0) << err;
    ASSERT_EQ(loader.Finish(err), 0) << err;
    EXPECT_EQ(Table("goodwords"), "");
    // The holder rolls back on its way out.
  }
  EXPECT_EQ(Table("goodwords"), "ALT;2;20240101");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM temp.sqlite_master;"), "0");
}

TEST_F(TableLoadTest, FirstFilledTableNamesTheFirstTableWithData) {
  struct Case {
    const char* sql;
    const char* filled;
  };
  const Case cases[] = {
      {"", ""},
      // The version row and counters at 0 are what every open writes.
      {"UPDATE version SET minor = 92;", ""},
      {"UPDATE goodmsgscnt SET anzahl = 0;", ""},
      {"INSERT INTO dupecheck VALUES('A1','20240101');", "dupecheck"},
      {"INSERT INTO badcrc32 VALUES(1, 20240101);", "badcrc32"},
      {"INSERT INTO goodcrc32 VALUES(1, 20240101);", "goodcrc32"},
      {"INSERT INTO wordsnotheader VALUES('A');", "wordsnotheader"},
      {"INSERT INTO wordsnot VALUES('A');", "wordsnot"},
      {"UPDATE badmsgscnt SET anzahl = -1;", "badmsgscnt"},
      {"UPDATE goodmsgscnt SET anzahl = 1;", "goodmsgscnt"},
      {"INSERT INTO badwords VALUES('A','0','20240101');", "badwords"},
      {"INSERT INTO goodwords VALUES('A','1','20240101');", "goodwords"},
  };
  // Each case adds to the ones before, filling from the back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Exec(c.sql);
    std::string table = "unset", err;
    ASSERT_EQ(db.FirstFilledTable(table, err), 0) << err;
    EXPECT_EQ(table, c.filled);
  }
}

}  // namespace
