#include "spamdb/spamdb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spamdb/sqlitedb.h"
#include "support/testutil.h"
#include "support/trace.h"
#include "words/wordlist.h"

namespace {

using Words = std::vector<std::pair<std::string, int32_t>>;
using Rows = std::map<std::string, std::string>;

struct RegResult {
  int rc = -1;
  bool skipped = false;
  uint32_t updated = 0;
  uint32_t added = 0;  // inserted or deleted rows
  std::string err;
};

class SpamDBTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenDb(); }

  void OpenDb(TraceCallback trace = nullptr, void* ctx = nullptr) {
    std::string err;
    testing::internal::CaptureStdout();
    int rc = db.Open(path.c_str(), 2000, err, trace, ctx);
    openOut = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << err;
    ASSERT_EQ(db.OpenVMs(err), 0) << err;
  }

  void Exec(const std::string& sql) {
    std::string e;
    ASSERT_EQ(db.Connection().Exec(sql.c_str(), e), 0) << e;
  }

  // First column of the first row, "" when there is none.
  std::string Scalar(const std::string& sql) {
    std::unique_ptr<cSQLiteRS> rs;
    std::string e;
    EXPECT_EQ(db.Connection().RSOpen(sql.c_str(), rs, e), 0) << e;
    const char* v = nullptr;
    if (!rs || rs->Field(0, v) != 0 || !v) return "";
    return v;
  }

  // "wort" -> "anzahl" of a word table.
  Rows WordRows(const char* table) {
    Rows rows;
    std::unique_ptr<cSQLiteRS> rs;
    std::string e;
    std::string sql = std::string("SELECT wort, anzahl FROM ") + table + ";";
    EXPECT_EQ(db.Connection().RSOpen(sql.c_str(), rs, e), 0) << e;
    for (; rs && !rs->IsEOF(); rs->MoveNext()) {
      const char* w = nullptr;
      const char* n = nullptr;
      rs->Field(0, w);
      rs->Field(1, n);
      rows[w] = n;
    }
    return rows;
  }

  // Registers `words`; `oldCounts`, when given, receives each word's
  // count before the change.
  RegResult Register(const Words& words, RegMode mode, bool checkCrc, uint32_t crc,
                     const char* date = "20240315", int32_t* oldCounts = nullptr) {
    cWordList list;
    for (const auto& [w, n] : words) list.AddWord(w.c_str(), n);
    RegResult r;
    RegOutcome out;
    r.rc = db.InsertMsg(list, RegRequest{mode, date, checkCrc, crc}, out, r.err);
    r.skipped = out.skipped;
    r.updated = out.updatedWords;
    r.added = out.newWords;
    EXPECT_EQ(out.oldCounts.size(), words.size());
    if (oldCounts)
      for (size_t i = 0; i < out.oldCounts.size(); ++i) oldCounts[i] = out.oldCounts[i];
    return r;
  }

  // Registers a message the way the message loop does with the check on:
  // first undo a registration as the other class, then register.
  void RegisterChecked(const Words& words, RegMode mode, uint32_t crc) {
    RegMode undo = mode == REG_GOOD ? DEREG_BAD : DEREG_GOOD;
    ASSERT_EQ(Register(words, undo, true, crc).rc, 0);
    ASSERT_EQ(Register(words, mode, true, crc).rc, 0);
  }

  testutil::TempDir dir;
  std::string path = dir.file("spam.db");
  cSpamDB db;
  std::string openOut;
};

TEST_F(SpamDBTest, FreshDatabaseGetsSchemaCountersAndVersion) {
  EXPECT_EQ(openOut, testutil::kNewDbLines);
  std::vector<TabInfo> tables;
  std::string e;
  ASSERT_EQ(db.Connection().GetTabInfos(tables, e), 0) << e;
  ASSERT_EQ(tables.size(), 10u);
  for (int i = 0; i < cSpamDB::kTableCount; ++i) {
    EXPECT_EQ(tables[i].name, cSpamDB::kTables[i].name);
    EXPECT_GT(tables[i].rootpage, 0);
  }
  EXPECT_EQ(Scalar("SELECT major || '.' || minor FROM version;"), "0.91");
  std::string err;
  int32_t n = -1;
  for (auto cnt : {&cSpamDB::CntGoodMsgs, &cSpamDB::CntBadMsgs, &cSpamDB::CntGoodWords,
                   &cSpamDB::CntBadWords}) {
    n = -1;
    EXPECT_EQ((db.*cnt)(n, err), 0);
    EXPECT_EQ(n, 0);
  }
  EXPECT_STREQ(db.FileName(), path.c_str());

  // A second open finds everything in place and says nothing.
  db.Close();
  OpenDb();
  EXPECT_EQ(openOut, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM goodmsgscnt;"), "1");
}

TEST_F(SpamDBTest, MissingTablesAndRowsAreRestored) {
  db.CloseVMs();
  Exec("DROP TABLE wordsnot; DROP TABLE dupecheck; DELETE FROM badmsgscnt; DELETE FROM version;");
  db.Close();
  OpenDb();
  EXPECT_EQ(openOut,
            "Table wordsnot created\n"
            "Table dupecheck created\n"
            "Table badmsgscnt filled\n"
            "Table version filled\n");
  std::string err;
  int32_t n = -1;
  Exec("DELETE FROM goodmsgscnt;");
  EXPECT_EQ(db.CntGoodMsgs(n, err), 0);  // a missing counter row reads as 0
  EXPECT_EQ(n, 0);
}

// Word arithmetic, for the good and the bad side alike: stored count plus
// or minus the message's count; a deregistration that reaches 0 deletes.
TEST_F(SpamDBTest, WordCountArithmetic) {
  struct Case {
    const char* name;
    int32_t stored;  // 0: no row
    bool dereg;
    int32_t n;
    const char* want;  // nullptr: no row
    uint32_t updated, added;
  } cases[] = {
      {"new word", 0, false, 2, "2", 0, 1},
      {"5 plus 3", 5, false, 3, "8", 1, 0},
      {"3 minus 3 deletes the row", 3, true, 3, nullptr, 0, 1},
      {"below zero keeps a negative row", 1, true, 3, "-2", 1, 0},
      {"registration reaching 0 keeps the row", -2, false, 2, "0", 1, 0},
      {"unknown word deregistered", 0, true, 4, "-4", 0, 1},
  };
  for (bool good : {true, false}) {
    const char* table = good ? "goodwords" : "badwords";
    const char* other = good ? "badwords" : "goodwords";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(table) + ": " + c.name);
      Exec("DELETE FROM goodwords; DELETE FROM badwords;");
      if (c.stored != 0)
        Exec(std::string("INSERT INTO ") + table + " VALUES('WORT', " + std::to_string(c.stored) +
             ", 20000101);");
      RegMode mode = good ? (c.dereg ? DEREG_GOOD : REG_GOOD) : (c.dereg ? DEREG_BAD : REG_BAD);
      int32_t old = -99;
      RegResult r = Register({{"WORT", c.n}}, mode, false, 0, "20240315", &old);
      ASSERT_EQ(r.rc, 0) << r.err;
      EXPECT_FALSE(r.skipped);
      EXPECT_EQ(old, c.stored);
      EXPECT_EQ(r.updated, c.updated);
      EXPECT_EQ(r.added, c.added);
      Rows rows = WordRows(table);
      if (c.want) {
        EXPECT_EQ(rows, (Rows{{"WORT", c.want}}));
        EXPECT_EQ(Scalar(std::string("SELECT upddate FROM ") + table + ";"), "20240315");
      } else {
        EXPECT_TRUE(rows.empty());
      }
      EXPECT_TRUE(WordRows(other).empty());
    }
  }
}

TEST_F(SpamDBTest, MessageCountersAndOldCounts) {
  Exec("INSERT INTO goodwords VALUES('B', 7, 20000101);");
  int32_t old[3] = {-1, -1, -1};
  RegResult r = Register({{"A", 1}, {"B", 2}, {"C", 3}}, REG_GOOD, false, 0, "20240315", old);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(old[0], 0);
  EXPECT_EQ(old[1], 7);
  EXPECT_EQ(old[2], 0);
  EXPECT_EQ(r.updated, 1u);
  EXPECT_EQ(r.added, 2u);
  EXPECT_EQ(WordRows("goodwords"), (Rows{{"A", "1"}, {"B", "9"}, {"C", "3"}}));
  EXPECT_EQ(Scalar("SELECT anzahl FROM goodmsgscnt;"), "1");
  EXPECT_EQ(Scalar("SELECT anzahl FROM badmsgscnt;"), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM goodcrc32;"), "0");  // no check, no fingerprint

  // Without the check a deregistration of an unknown message still counts.
  ASSERT_EQ(Register({{"X", 2}}, DEREG_BAD, false, 0).rc, 0);
  EXPECT_EQ(WordRows("badwords"), (Rows{{"X", "-2"}}));
  EXPECT_EQ(Scalar("SELECT anzahl FROM badmsgscnt;"), "-1");
}

TEST_F(SpamDBTest, CheckedRegistrationIsIdempotentAndMovesBetweenClasses) {
  const Words msg = {{"GELD", 2}, {"SOFORT", 1}};
  const uint32_t crc = 0xFFFFFFFFu;  // the largest fingerprint must round-trip
  Exec("INSERT INTO goodwords VALUES('GELD', 5, 20000101);");

  RegisterChecked(msg, REG_GOOD, crc);
  EXPECT_EQ(WordRows("goodwords"), (Rows{{"GELD", "7"}, {"SOFORT", "1"}}));
  EXPECT_EQ(Scalar("SELECT crc32 FROM goodcrc32;"), "4294967295");
  EXPECT_EQ(Scalar("SELECT upddate FROM goodcrc32;"), "20240315");

  // Registered twice as good: skipped, nothing changes.
  RegResult again = Register(msg, REG_GOOD, true, crc);
  ASSERT_EQ(again.rc, 0);
  EXPECT_TRUE(again.skipped);
  EXPECT_EQ(WordRows("goodwords"), (Rows{{"GELD", "7"}, {"SOFORT", "1"}}));
  EXPECT_EQ(Scalar("SELECT anzahl FROM goodmsgscnt;"), "1");

  // Deregistering from bad a message bad never saw: skipped.
  RegResult unknown = Register(msg, DEREG_BAD, true, crc);
  ASSERT_EQ(unknown.rc, 0);
  EXPECT_TRUE(unknown.skipped);
  EXPECT_EQ(Scalar("SELECT anzahl FROM badmsgscnt;"), "0");

  // Now registered as bad: the good counts go back (SOFORT reaches 0 and is
  // deleted), the fingerprint moves, both counters move.
  RegisterChecked(msg, REG_BAD, crc);
  EXPECT_EQ(WordRows("goodwords"), (Rows{{"GELD", "5"}}));
  EXPECT_EQ(WordRows("badwords"), (Rows{{"GELD", "2"}, {"SOFORT", "1"}}));
  EXPECT_EQ(Scalar("SELECT anzahl FROM goodmsgscnt;"), "0");
  EXPECT_EQ(Scalar("SELECT anzahl FROM badmsgscnt;"), "1");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM goodcrc32;"), "0");
  EXPECT_EQ(Scalar("SELECT crc32 FROM badcrc32;"), "4294967295");
}

TEST_F(SpamDBTest, QuotedWordsNeedNoEscaping) {
  const Words msg = {{"O'REILLY", 1}, {"\"ZITAT\"", 2}, {"A;B", 3}};
  ASSERT_EQ(Register(msg, REG_GOOD, true, 42).rc, 0);
  std::string err;
  for (const auto& [w, n] : msg) {
    int32_t count = -1;
    ASSERT_EQ(db.FindGoodWord(w.c_str(), count, err), 0) << err;
    EXPECT_EQ(count, n) << w;
    ASSERT_EQ(db.FindBadWord(w.c_str(), count, err), 0) << err;
    EXPECT_EQ(count, 0) << w;
  }
  int32_t words = 0;
  ASSERT_EQ(db.CntGoodWords(words, err), 0);
  EXPECT_EQ(words, 3);
}

// The columns are declared int and date, which gives them numeric affinity:
// counts sort as numbers, and a date compared with a quoted cut-off text
// still compares as a date.
TEST_F(SpamDBTest, NumericColumnsCompareAndSortAsIntended) {
  ASSERT_EQ(Register({{"ALT", 9}}, REG_GOOD, false, 0, "20041231").rc, 0);
  ASSERT_EQ(Register({{"NEU", 10}}, REG_GOOD, false, 0, "20050102").rc, 0);
  ASSERT_EQ(Register({{"GRENZE", 10}}, REG_GOOD, false, 0, "20050101").rc, 0);
  ASSERT_EQ(Register({{"MINUS", 3}}, DEREG_GOOD, false, 0, "20050101").rc, 0);
  EXPECT_EQ(Scalar("SELECT group_concat(wort) FROM goodwords WHERE upddate < '20050101';"), "ALT");

  std::unique_ptr<cSQLiteRS> rs;
  std::string e;
  ASSERT_EQ(db.Connection().RSOpen("SELECT * FROM goodwords ORDER BY anzahl, wort;", rs, e), 0);
  testutil::TempDir out;
  FILE* f = std::fopen(out.file("dump").c_str(), "w");
  rs->DumpRS(f, ';');
  std::fclose(f);
  EXPECT_EQ(testutil::ReadFile(out.file("dump")),
            "wort;anzahl;upddate\n"
            "MINUS;-3;20050101\n"
            "ALT;9;20041231\n"
            "GRENZE;10;20050101\n"
            "NEU;10;20050102\n");
}

// A message whose registration fails part-way leaves no counts behind once
// its transaction is rolled back.
TEST_F(SpamDBTest, FailedRegistrationRollsBackItsOwnTransaction) {
  Exec("DROP TABLE goodmsgscnt;");
  RegResult r;
  std::string err;
  {
    cTransaction tx(db);
    std::string e;
    ASSERT_EQ(tx.Begin(true, e), 0) << e;
    testing::internal::CaptureStderr();
    r = Register({{"A", 1}, {"B", 1}}, REG_GOOD, false, 0, "20240315", nullptr);
    err = testing::internal::GetCapturedStderr();
  }  // rolled back unless committed
  EXPECT_NE(r.rc, 0);
  EXPECT_EQ(r.err, "no such table: goodmsgscnt");
  EXPECT_EQ(err, "Fehler beim Update Cnt-Tabelle:no such table: goodmsgscnt\n");
  EXPECT_TRUE(WordRows("goodwords").empty());
}

TEST_F(SpamDBTest, FailedWordWriteNamesTheStep) {
  // A trigger makes every insert into badwords fail.
  Exec("CREATE TRIGGER nobad BEFORE INSERT ON badwords BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;");
  db.CloseVMs();
  std::string err;
  ASSERT_EQ(db.OpenVMs(err), 0);
  testing::internal::CaptureStderr();
  RegResult r = Register({{"A", 1}}, REG_BAD, false, 0);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.rc, SQLITE_CONSTRAINT);
  EXPECT_EQ(r.err, "Fehler bei VM->NextRec(): constraint failed");
  EXPECT_EQ(out, "ActionQuery failed:Fehler bei VM->NextRec(): constraint failed\n");
  EXPECT_EQ(Scalar("SELECT anzahl FROM badmsgscnt;"), "0");
  // The failed insert was left as it was; finalising it reports the error.
  testing::internal::CaptureStderr();
  db.CloseVMs();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sqlite_finalize\ngesperrt, rc: 19\n");
}

TEST_F(SpamDBTest, StatementsAreNeededForWordWork) {
  db.CloseVMs();
  db.CloseVMs();  // twice is harmless
  std::string err;
  int32_t n = -1;
  EXPECT_NE(db.FindGoodWord("A", n, err), 0);
  testing::internal::CaptureStderr();
  EXPECT_NE(Register({{"A", 1}}, REG_GOOD, false, 0).rc, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WordRows("goodwords").empty());
}

// Prepared statements are traced once when compiled, not per word.
TEST_F(SpamDBTest, WordWorkAddsNoTraceLinesPerWord) {
  testutil::TraceCollector trace;
  db.Close();
  OpenDb(testutil::TraceCollector::Callback, &trace);
  trace.Clear();
  ASSERT_EQ(Register({{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}, REG_GOOD, true, 7).rc, 0);
  const std::vector<std::string>& got = trace.Texts();
  EXPECT_EQ(trace.Statements(), (std::vector<std::string>{"SELECT * from goodcrc32 WHERE crc32 = 7",
                                           "UPDATE goodmsgscnt SET anzahl = anzahl + 1",
                                           "INSERT INTO goodcrc32 VALUES(7, 20240315)"}));
  EXPECT_EQ(got.size(), 6u);  // each with its timing line
  db.Close();
}

// ---- The word counts of a transaction ----
//
// Inside a transaction the word rows are changed in memory and written at
// the commit; outside one every InsertMsg writes its rows at once.  Both
// must report the same, message by message, and leave the same tables.

// One registration of a sequence.
struct Step {
  Words words;
  RegMode mode;
  bool check;  // with the checksum check (and the opposite removal first)
  uint32_t crc;
};

// What one step reported, in one line.
std::string Outcome(const RegResult& r, const std::vector<int32_t>& old) {
  char head[96];
  std::snprintf(head, sizeof head, "%d%s upd %u new %u old", r.rc, r.skipped ? " skipped" : "",
                r.updated, r.added);
  std::string text = head;
  for (int32_t n : old) {
    text += ' ';
    text += std::to_string(n);
  }
  return text;
}

class WordCountsTest : public SpamDBTest {
 protected:
  // Runs the steps; each is one message as the message loop registers it.
  std::vector<std::string> Run(const std::vector<Step>& steps) {
    std::vector<std::string> outcomes;
    for (const Step& st : steps) {
      if (st.check && (st.mode == REG_GOOD || st.mode == REG_BAD)) {
        RegResult undo = Register(st.words, st.mode == REG_GOOD ? DEREG_BAD : DEREG_GOOD, true,
                                  st.crc);
        outcomes.push_back("undo " + Outcome(undo, {}));
      }
      std::vector<int32_t> old(st.words.size(), -99);
      RegResult r = Register(st.words, st.mode, st.check, st.crc, "20240315", old.data());
      outcomes.push_back(Outcome(r, old));
    }
    return outcomes;
  }

  // Every row of the tables registration writes, in a fixed order.
  std::string Tables() {
    std::string out;
    for (const char* sql :
         {"SELECT 'g', wort, anzahl, upddate FROM goodwords ORDER BY wort;",
          "SELECT 'b', wort, anzahl, upddate FROM badwords ORDER BY wort;",
          "SELECT 'gm', anzahl FROM goodmsgscnt;", "SELECT 'bm', anzahl FROM badmsgscnt;",
          "SELECT 'gc', crc32 FROM goodcrc32 ORDER BY crc32;",
          "SELECT 'bc', crc32 FROM badcrc32 ORDER BY crc32;"}) {
      std::unique_ptr<cSQLiteRS> rs;
      std::string e;
      EXPECT_EQ(db.Connection().RSOpen(sql, rs, e), 0) << e;
      for (; rs && !rs->IsEOF(); rs->MoveNext()) {
        for (int c = 0; c < rs->Columns(); ++c) {
          const char* v = nullptr;
          rs->Field(c, v);
          out += std::string(c ? "|" : "") + (v ? v : "NULL");
        }
        out += "\n";
      }
    }
    return out;
  }
};

TEST_F(WordCountsTest, TransactionReportsAndStoresWhatSingleStatementsDo) {
  struct Case {
    const char* name;
    const char* stored;  // rows in place before
    std::vector<Step> steps;
  } cases[] = {
      {"a new row deleted again leaves nothing",
       "",
       {{{{"NEU", 2}, {"X", 1}}, REG_GOOD, false, 0}, {{{"NEU", 2}}, DEREG_GOOD, false, 0}}},
      {"a registration reaching 0 keeps the row",
       "INSERT INTO goodwords VALUES('MINUS', -2, 20000101);",
       {{{{"MINUS", 1}}, REG_GOOD, false, 0}, {{{"MINUS", 1}}, REG_GOOD, false, 0}}},
      {"deregistered without the check: negative rows",
       "",
       {{{{"A", 2}, {"B", 1}}, DEREG_BAD, false, 0}, {{{"A", 1}}, DEREG_BAD, false, 0},
        {{{"A", 3}}, REG_BAD, false, 0}}},
      {"a stored row deleted and made again",
       "INSERT INTO badwords VALUES('ALT', 3, 20000101);",
       {{{{"ALT", 3}}, DEREG_BAD, false, 0}, {{{"ALT", 2}, {"ZU", 1}}, REG_BAD, false, 0},
        {{{"ALT", 1}}, REG_BAD, false, 0}}},
      {"checked: registered, again (skipped), moved to the other class",
       "INSERT INTO goodwords VALUES('GELD', 5, 20000101);",
       {{{{"GELD", 2}, {"SOFORT", 1}}, REG_GOOD, true, 7},
        {{{"GELD", 2}, {"SOFORT", 1}}, REG_GOOD, true, 7},
        {{{"GELD", 1}}, REG_GOOD, true, 8},
        {{{"GELD", 2}, {"SOFORT", 1}}, REG_BAD, true, 7},
        {{{"GELD", 1}}, DEREG_GOOD, true, 8},
        {{{"GELD", 1}}, DEREG_GOOD, true, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> outcomes[2];
    std::string tables[2];
    for (int inTx = 0; inTx < 2; ++inTx) {
      Exec("DELETE FROM goodwords; DELETE FROM badwords; DELETE FROM goodcrc32;"
           "DELETE FROM badcrc32; UPDATE goodmsgscnt SET anzahl = 0;"
           "UPDATE badmsgscnt SET anzahl = 0;");
      Exec(c.stored);
      cTransaction tx(db);
      std::string e;
      if (inTx) {
        ASSERT_EQ(tx.Begin(true, e), 0) << e;
      }
      outcomes[inTx] = Run(c.steps);
      if (inTx) {
        ASSERT_EQ(tx.Commit(e), 0) << e;
      }
      tables[inTx] = Tables();
    }
    EXPECT_EQ(outcomes[1], outcomes[0]);
    EXPECT_EQ(tables[1], tables[0]);
  }
  // The last case, spelled out.
  EXPECT_EQ(WordRows("goodwords"), (Rows{{"GELD", "5"}}));
  EXPECT_EQ(WordRows("badwords"), (Rows{{"GELD", "2"}, {"SOFORT", "1"}}));
}

// Inside a transaction the rows are written at the commit; lookups see the
// transaction's counts before that, and a rollback forgets them.
TEST_F(WordCountsTest, RowsAreWrittenAtTheCommitAndLookupsSeeThemBefore) {
  Exec("INSERT INTO badwords VALUES('ALT', 4, 20000101);");
  std::string e;
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    cTransaction tx(db);
    ASSERT_EQ(tx.Begin(true, e), 0) << e;
    int32_t good = -1;
    int32_t bad = -1;
    ASSERT_EQ(db.LookupWordCounts("ALT", good, bad, e), 0) << e;
    EXPECT_EQ(bad, 4);
    ASSERT_EQ(Register({{"ALT", 2}, {"NEU", 3}}, REG_BAD, false, 0).rc, 0);
    ASSERT_EQ(db.LookupWordCounts("ALT", good, bad, e), 0) << e;
    EXPECT_EQ(bad, 6);
    // Many words at once see them too.
    const char* const both[] = {"NEU", "ALT"};
    int32_t goods[2] = {-1, -1};
    int32_t bads[2] = {-1, -1};
    ASSERT_EQ(db.LookupWordCounts(both, 2, goods, bads, e), 0) << e;
    EXPECT_EQ(bads[0], 3);
    EXPECT_EQ(bads[1], 6);
    ASSERT_EQ(db.FindBadWord("NEU", bad, e), 0) << e;
    EXPECT_EQ(bad, 3);
    EXPECT_EQ(WordRows("badwords"), (Rows{{"ALT", "4"}}));  // not yet written
    if (commit) {
      ASSERT_EQ(tx.Commit(e), 0) << e;
      EXPECT_EQ(WordRows("badwords"), (Rows{{"ALT", "6"}, {"NEU", "3"}}));
    } else {
      ASSERT_EQ(tx.RollBack(e), 0) << e;
      EXPECT_EQ(WordRows("badwords"), (Rows{{"ALT", "4"}}));
      ASSERT_EQ(db.FindBadWord("NEU", bad, e), 0) << e;
      EXPECT_EQ(bad, 0);
    }
  }
}

// Past the limit the rows are written inside the transaction and the
// counts start over; the transaction still decides.
TEST_F(WordCountsTest, BeyondTheLimitRowsAreWrittenEarlyInsideTheTransaction) {
  db.SetCachedWordsLimit(2);
  std::string e;
  cTransaction tx(db);
  ASSERT_EQ(tx.Begin(true, e), 0) << e;
  int32_t old[3] = {-1, -1, -1};
  ASSERT_EQ(Register({{"A", 1}, {"B", 1}, {"C", 1}}, REG_GOOD, false, 0, "20240315", old).rc, 0);
  EXPECT_LE(db.CachedWords(), 2u);
  EXPECT_EQ(WordRows("goodwords"), (Rows{{"A", "1"}, {"B", "1"}, {"C", "1"}}));
  ASSERT_EQ(Register({{"A", 1}, {"B", 2}}, REG_GOOD, false, 0, "20240315", old).rc, 0);
  EXPECT_EQ(old[0], 1);
  EXPECT_EQ(old[1], 1);
  ASSERT_EQ(tx.RollBack(e), 0) << e;
  EXPECT_TRUE(WordRows("goodwords").empty());
}

// A row that cannot be written fails the commit with the step's texts; the
// transaction stays open for the caller's rollback.
TEST_F(WordCountsTest, FailedWriteFailsTheCommit) {
  Exec("CREATE TRIGGER nobad BEFORE INSERT ON badwords BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;");
  db.CloseVMs();
  std::string e;
  ASSERT_EQ(db.OpenVMs(e), 0);
  cTransaction tx(db);
  ASSERT_EQ(tx.Begin(true, e), 0) << e;
  ASSERT_EQ(Register({{"A", 1}}, REG_BAD, false, 0).rc, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(tx.Commit(e), SQLITE_CONSTRAINT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ActionQuery failed:Fehler bei VM->NextRec(): constraint failed\n");
  EXPECT_EQ(e, "Fehler bei VM->NextRec(): constraint failed");
  EXPECT_TRUE(tx.IsOpen());
  ASSERT_EQ(tx.RollBack(e), 0) << e;
  EXPECT_EQ(Scalar("SELECT anzahl FROM badmsgscnt;"), "0");
  testing::internal::CaptureStderr();
  db.CloseVMs();  // the failed insert reports when finalised
  testing::internal::GetCapturedStderr();
}

// Files that are not usable spam databases make Open fail and stay as they
// were; nothing is created in them.
TEST(SpamDBOpen, ForeignFilesAreRefusedUnchanged) {
  const std::string sqlite2 = std::string("** This file contains an SQLite 2.1 database **") +
                              std::string(2048, '\0');
  const std::string text = "Subject: keine Datenbank\r\n\r\nHallo\r\n";
  for (const std::string& content : {sqlite2, text}) {
    testutil::TempDir dir;
    const std::string path = dir.file("spam.db");
    testutil::WriteFile(path, content);
    cSpamDB db;
    std::string err;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = db.Open(path.c_str(), 2000, err, nullptr, nullptr);
    std::string errOut = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(out, "");  // no "Table ... created"
    EXPECT_FALSE(errOut.empty());
    db.Close();
    EXPECT_EQ(testutil::ReadFile(path), content);
    EXPECT_FALSE(testutil::FileExists(path + "-journal"));
  }
}

// A new store with its statements prepared, for the word-count cache.
class WordCountCache : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, db.Open(dir.file("spam.db").c_str(), 2000, err, nullptr, nullptr)) << err;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, db.OpenVMs(err)) << err;
  }
  testutil::TempDir dir;
  cSpamDB db;
  std::string err;
};

// The word-count cache remembers a bounded number of words and answers
// like the lookups it stands for.
TEST_F(WordCountCache, BoundedSize) {
  ASSERT_EQ(0, db.Connection().Exec("INSERT INTO badwords VALUES('EINS', 10, '20240101');"
                                    "INSERT INTO goodwords VALUES('ZWEI', 10, '20240101');"
                                    "INSERT INTO badwords VALUES('DREI', 10, '20240101');",
                                    err))
      << err;
  db.SetCachedWordsLimit(2);
  for (const char* w : {"EINS", "ZWEI", "DREI", "EINS"}) {
    int32_t g = -1;
    int32_t b = -1;
    ASSERT_EQ(0, db.LookupWordCounts(w, g, b, err));
    EXPECT_EQ(std::string(w) == "ZWEI" ? 10 : 0, g) << w;
    EXPECT_EQ(std::string(w) == "ZWEI" ? 0 : 10, b) << w;
    EXPECT_LE(db.CachedWords(), 2u);
  }
}

// Many words in one call answer as one call per word would, also when the
// cache starts over in the middle (after every word, with a full small
// table, with a grown one) and when words repeat.
TEST_F(WordCountCache, ManyWordsInOneCall) {
  std::vector<std::string> texts;
  std::string sql;
  for (int i = 0; i < 1500; ++i) {
    texts.push_back("WORT" + std::to_string(i));
    if (i % 3 != 0)
      sql += "INSERT INTO " + std::string(i % 2 ? "goodwords" : "badwords") + " VALUES('" +
             texts.back() + "', " + std::to_string(i) + ", '20240101');";
  }
  texts.push_back("WORT7");  // seen before in the same call
  ASSERT_EQ(0, db.Connection().Exec(sql.c_str(), err)) << err;
  std::vector<const char*> words;
  for (const std::string& t : texts) words.push_back(t.c_str());

  for (size_t limit : {size_t{100000}, size_t{5}, size_t{200}, size_t{700}, size_t{700}}) {
    db.SetCachedWordsLimit(limit);
    std::vector<int32_t> good(words.size(), -1);
    std::vector<int32_t> bad(words.size(), -1);
    ASSERT_EQ(0, db.LookupWordCounts(words.data(), words.size(), good.data(), bad.data(), err))
        << err;
    for (size_t i = 0; i < words.size(); ++i) {
      const int n = std::stoi(texts[i].substr(4));
      const bool stored = n % 3 != 0;
      EXPECT_EQ(good[i], stored && n % 2 ? n : 0) << words[i] << " limit " << limit;
      EXPECT_EQ(bad[i], stored && !(n % 2) ? n : 0) << words[i] << " limit " << limit;
    }
    EXPECT_LE(db.CachedWords(), limit + 1);
  }
}

// Builds a database file with plain SQL through the access layer, in the
// journal mode a new file has.
void MakeDb(const std::string& path, const char* sql) {
  cSQLiteDB db;
  std::string e;
  ASSERT_EQ(db.Open(path.c_str(), 2000, e, nullptr, nullptr), 0);
  ASSERT_EQ(db.Exec(sql, e), 0) << e;
}

bool HasCompanionFiles(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"})
    if (testutil::FileExists(path + suffix)) return true;
  return false;
}

// SQLite files of other applications: refused before anything is written,
// with a German message that says why; the file stays byte for byte.
TEST(SpamDBOpen, OtherApplicationsDatabasesAreRefusedUnchanged) {
  const std::string onlyForeign =
      "sie enthaelt nur Tabellen einer anderen Anwendung. Die Datei bleibt unveraendert\n";
  auto clash = [](const char* name) {
    return std::string("<") + name +
           "> hat dort nicht die Spalten der Spamdatenbank. Die Datei bleibt unveraendert\n";
  };
  struct Case {
    const char* what;
    const char* sql;
    std::string message;
  } cases[] = {
      {"tables of its own only",
       "CREATE TABLE kunden(name text, ort text); INSERT INTO kunden VALUES('Ute', 'Kiel');",
       onlyForeign},
      {"a view of its own only", "CREATE VIEW heute AS SELECT date('now') AS tag;", onlyForeign},
      {"one of our names with other columns",
       "CREATE TABLE kunden(name text); CREATE TABLE goodwords(id integer primary key, text);",
       clash("goodwords")},
      {"our name in other case with other columns", "CREATE TABLE BadWords(wort, anzahl);",
       clash("BadWords")},
      {"our name for a view", "CREATE VIEW version AS SELECT 0 AS major, 91 AS minor;",
       clash("version")},
      {"our tables but one with other columns",
       "CREATE TABLE goodmsgscnt(anzahl int); CREATE TABLE dupecheck(crc64 text, eda text, x);",
       clash("dupecheck")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    const std::string path = dir.file("spam.db");
    MakeDb(path, c.sql);
    const std::string before = testutil::ReadFile(path);
    cSpamDB db;
    std::string err;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = db.Open(path.c_str(), 2000, err, nullptr, nullptr);
    const std::string errOut = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, SQLITE_NOTADB);
    EXPECT_EQ(err, "keine Spamdatenbank");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(out, "");
    EXPECT_EQ(errOut, "Die Datei <" + path + "> ist keine Spamdatenbank: " + c.message);
    EXPECT_EQ(testutil::ReadFile(path), before);
    EXPECT_FALSE(HasCompanionFiles(path));
  }
}

// A spam database that also holds tables, indexes or triggers of the
// user's own stays usable, and what is missing of ours is added.
TEST(SpamDBOpen, ExtraObjectsBesideOurTablesAreKept) {
  testutil::TempDir dir;
  const std::string path = dir.file("spam.db");
  MakeDb(path,
         "CREATE TABLE goodwords(wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort));"
         "CREATE INDEX byCount ON goodwords(anzahl);"
         "CREATE TABLE notizen(text); INSERT INTO notizen VALUES('bleibt');");
  cSpamDB db;
  std::string err;
  testing::internal::CaptureStdout();
  ASSERT_EQ(db.Open(path.c_str(), 2000, err, nullptr, nullptr), 0) << err;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Table goodwords created"), std::string::npos);
  EXPECT_NE(out.find("Table badwords created\n"), std::string::npos);
  std::unique_ptr<cSQLiteRS> rs;
  std::string e;
  ASSERT_EQ(db.Connection().RSOpen("SELECT text FROM notizen;", rs, e), 0);
  const char* v = nullptr;
  ASSERT_EQ(rs->Field(0, v), 0);
  EXPECT_STREQ(v, "bleibt");
}

// What is missing is added in one transaction: when a step fails, the
// tables created before it are gone again and no line claims them.
TEST(SpamDBOpen, FailedCompletionLeavesNothingBehind) {
  testutil::TempDir dir;
  const std::string path = dir.file("spam.db");
  {
    cSpamDB db;
    std::string err;
    testing::internal::CaptureStdout();
    ASSERT_EQ(db.Open(path.c_str(), 2000, err, nullptr, nullptr), 0) << err;
    testing::internal::GetCapturedStdout();
    std::string e;
    ASSERT_EQ(db.Connection().Exec("DROP TABLE wordsnot; DELETE FROM version;"
                                   "CREATE TRIGGER noversion BEFORE INSERT ON version "
                                   "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END;",
                                   e),
              0)
        << e;
  }
  cSpamDB db;
  std::string err;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_NE(db.Open(path.c_str(), 2000, err, nullptr, nullptr), 0);
  const std::string errOut = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err, "gesperrt");
  EXPECT_NE(errOut.find("sqlite_exec failed for <INSERT INTO version VALUES(0,91)>\ngesperrt\n"),
            std::string::npos)
      << errOut;
  EXPECT_FALSE(db.IsOpen());

  cSQLiteDB check;
  std::string e;
  ASSERT_EQ(check.Open(path.c_str(), 2000, e, nullptr, nullptr), 0);
  bool exists = true;
  ASSERT_EQ(check.TableExist("wordsnot", exists, e), 0);
  EXPECT_FALSE(exists);
}

}  // namespace
