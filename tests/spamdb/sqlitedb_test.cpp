/*
 * Tests for the SQLite wrapper: the connection object (cSQLiteDB), the row cursor it returns
 * (cSQLiteRS) and the compiled statement (cSQLiteVM). Each fixture test opens a fresh database
 * file in its own scratch directory and creates the table t(a text, b int). The free tests build
 * their own connections to cover tracing, foreign files, locking between two connections and
 * journal modes. Library diagnostics go to stderr and are caught with gtest's capture helpers; the
 * locking messages are also checked in the scratch log.
 */
#include "spamdb/sqlitedb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/scratchlog.h"
#include "support/testutil.h"
#include "support/streams.h"

namespace {

// Collects trace texts with the context they came with.
struct TraceLog {
  // Context pointer and text of each callback, in call order; the trace test compares them by
  // index against its expected list.
  std::vector<std::pair<void*, std::string>> lines;
  // Static so that it can be passed to Open as a plain function pointer.
  static void Callback(void* ctx, const char* text);
};
// Global because timing lines arrive with a null context, so the log cannot be reached through the
// context pointer; while it is null, callbacks are dropped.
TraceLog* g_trace = nullptr;
void TraceLog::Callback(void* ctx, const char* text) {
  if (g_trace) g_trace->lines.emplace_back(ctx, text);
}

using msgtest::Capture;

class SQLiteDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string e;
    ASSERT_EQ(db.Open(dir.file("t.db").c_str(), 2000, e, nullptr, nullptr), 0);
    Exec("CREATE TABLE t(a text, b int);");
  }
  // An ASSERT inside a helper only returns from the helper, so the calling test goes on after a
  // failed statement.
  void Exec(const char* sql) {
    std::string e;
    ASSERT_EQ(db.Exec(sql, e), 0) << e;
  }
  // Uses EXPECT because ASSERT_* cannot be used in a function that returns a value; on failure the
  // pointer stays empty, and callers check it with ASSERT_TRUE.
  std::unique_ptr<cSQLiteRS> Query(const char* sql) {
    std::unique_ptr<cSQLiteRS> rs;
    std::string e;
    EXPECT_EQ(db.RSOpen(sql, rs, e), 0) << e;
    return rs;
  }
  // Declared before db, so db is destroyed first, since members are destroyed in reverse order.
  testutil::TempDir dir;
  cSQLiteDB db;
};

// With no rows, the cursor is at its end at once, and MoveNext and Field report RC_SQLITE_NOROW
// without writing the out value, yet the dump still prints the header line.
TEST_F(SQLiteDBTest, EmptyResultIsAtEndButDumpsColumnNames) {
  auto rs = Query("SELECT a, b FROM t;");
  ASSERT_TRUE(rs);
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(rs->MoveNext(), RC_SQLITE_NOROW);
  const char* v = "untouched";
  EXPECT_EQ(rs->Field(0, v), RC_SQLITE_NOROW);
  EXPECT_STREQ(v, "untouched");
  Capture out;
  EXPECT_EQ(rs->DumpRS(out.stream(), ';'), 0);
  EXPECT_EQ(out.text(), "a;b\n");
}

// Values come back as text, so the int 22 reads as "22", and SQL NULL comes back as a null
// pointer, which the dump prints as NULL.
TEST_F(SQLiteDBTest, ResultSetBoundsAndDump) {
  Exec("INSERT INTO t VALUES('x', 1); INSERT INTO t VALUES(NULL, 22);");
  auto rs = Query("SELECT a, b FROM t ORDER BY b;");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->Columns(), 2);
  EXPECT_EQ(rs->Rows(), 2);
  const char* v = "untouched";
  EXPECT_EQ(rs->Field(2, v), RC_SQLITE_NOROW);  // column == column count
  EXPECT_STREQ(v, "untouched");
  ASSERT_EQ(rs->Field(0, v), 0);
  EXPECT_STREQ(v, "x");
  ASSERT_EQ(rs->MoveNext(), 0);
  ASSERT_EQ(rs->Field(0, v), 0);
  EXPECT_EQ(v, nullptr);  // SQL NULL
  ASSERT_EQ(rs->Field(1, v), 0);
  EXPECT_STREQ(v, "22");

  // A dump writes all rows and leaves the current row where it was.
  Capture out;
  // The dump prints both rows, and the cursor stays on row 2, so Field(1) still gives "22"
  // afterwards.
  rs->DumpRS(out.stream(), '|');
  EXPECT_EQ(out.text(), "a|b\nx|1\nNULL|22\n");
  ASSERT_EQ(rs->Field(1, v), 0);
  EXPECT_STREQ(v, "22");

  // Moving past the last row still returns 0 and only sets the end flag; the next MoveNext is the
  // one that reports RC_SQLITE_NOROW.
  EXPECT_EQ(rs->MoveNext(), 0);
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(rs->MoveNext(), RC_SQLITE_NOROW);
  EXPECT_EQ(rs->Field(0, v), RC_SQLITE_NOROW);

  // Once the result is freed, the dump prints only its marker lines.
  rs->FreeResult();
  Capture freed;
  rs->DumpRS(freed.stream(), ';');
  EXPECT_EQ(freed.text(), "m_result == NULL\n---- DumpRS Ende ------- \n");
}

// DumpTable frames the rows with a title line and a closing rule; the separator inside the value
// 'w;x' is written as is.
TEST_F(SQLiteDBTest, DumpTableFrame) {
  Exec("INSERT INTO t VALUES('w;x', 3);");
  Capture out;
  EXPECT_EQ(db.DumpTable("t", out.stream(), ';'), 0);
  EXPECT_EQ(out.text(), "--- Dump table t ----\na;b\nw;x;3\n---------------------------------\n");

  // A missing table makes DumpTable write its diagnostics to stderr and nothing to the stream.
  testing::internal::CaptureStderr();
  Capture none;
  EXPECT_NE(db.DumpTable("missing", none.stream(), ';'), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sqlite_get_table failed for <SELECT * FROM missing;>\nno such table: missing\n"
            "Fehler bei <no such table: missing>\nrc: 1\n");
  EXPECT_EQ(none.text(), "");
}

// NextRec returns SQLITE_DONE until a bind has succeeded, and it stays at DONE once it is reached.
// Reset and Finalize both require a new bind, and a bind that fails (index 2 for a single
// placeholder gives SQLITE_RANGE) leaves the statement unsteppable.
TEST_F(SQLiteDBTest, StatementStepsOnlyAfterABind) {
  Exec("INSERT INTO t VALUES('x', 1);");
  cSQLiteVM vm(&db);
  std::string e;
  ASSERT_EQ(vm.Compile("SELECT b FROM t WHERE a = ?;", e), 0);
  EXPECT_EQ(vm.NextRec(), SQLITE_DONE);  // never bound

  ASSERT_EQ(vm.BindParm(1, "x"), 0);
  ASSERT_EQ(vm.NextRec(), SQLITE_ROW);
  EXPECT_STREQ(vm.Field(0), "1");
  EXPECT_STREQ(vm.ColumnName(0), "b");
  EXPECT_EQ(vm.NextRec(), SQLITE_DONE);
  // After DONE there is no current row, so Field gives a null pointer.
  EXPECT_EQ(vm.Field(0), nullptr);
  // Done stays done: the statement is not run again behind the caller's back.
  EXPECT_EQ(vm.NextRec(), SQLITE_DONE);

  ASSERT_EQ(vm.Reset(e), 0);
  EXPECT_EQ(vm.NextRec(), SQLITE_DONE);  // reset needs a new bind

  // A failed bind leaves the statement unsteppable until a bind succeeds.
  EXPECT_EQ(vm.BindParm(2, "x"), SQLITE_RANGE);
  EXPECT_EQ(vm.NextRec(), SQLITE_DONE);
  ASSERT_EQ(vm.BindParm(1, "x"), 0);
  EXPECT_EQ(vm.NextRec(), SQLITE_ROW);
  ASSERT_EQ(vm.Reset(e), 0);
  vm.Finalize();
  EXPECT_EQ(vm.NextRec(), SQLITE_DONE);
}

// The buffer is overwritten after each bind and before the step, yet the row holds "it's" and "7",
// so BindParm keeps its own copy of the text.
TEST_F(SQLiteDBTest, BoundTextIsCopied) {
  cSQLiteVM ins(&db);
  std::string e;
  ASSERT_EQ(ins.Compile("INSERT INTO t VALUES(?, ?);", e), 0);
  char buf[16];
  std::strcpy(buf, "it's");
  ASSERT_EQ(ins.BindParm(1, buf), 0);
  std::strcpy(buf, "7");
  ASSERT_EQ(ins.BindParm(2, buf), 0);
  std::strcpy(buf, "gone");
  EXPECT_EQ(ins.NextRec(), SQLITE_DONE);
  ASSERT_EQ(ins.Reset(e), 0);
  // Changes reports the rows of the last statement, here the single insert.
  EXPECT_EQ(db.Changes(), 1);
  auto rs = Query("SELECT a, b FROM t;");
  const char* v = nullptr;
  rs->Field(0, v);
  EXPECT_STREQ(v, "it's");
  rs->Field(1, v);
  EXPECT_STREQ(v, "7");
}

// On a failed compile, the return code is SQLITE_ERROR, e holds the library text and stderr gets
// two lines; binding on the uncompiled statement gives SQLITE_MISUSE.
TEST_F(SQLiteDBTest, CompileFailureReportsTheLibraryText) {
  cSQLiteVM vm(&db);
  std::string e;
  testing::internal::CaptureStderr();
  int rc = vm.Compile("SELECT x FROM nowhere WHERE y = ?;", e);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, SQLITE_ERROR);
  EXPECT_EQ(e, "no such table: nowhere");
  EXPECT_EQ(err, "sqlite_compile failed for <SELECT x FROM nowhere WHERE y = ?;>\n"
                 "no such table: nowhere, rc: 1\n");
  EXPECT_EQ(vm.BindParm(1, "a"), SQLITE_MISUSE);
}

// The format uses SQLite's conversions: %Q quotes the value and doubles the apostrophe inside it,
// while %q only doubles quotes, so a''b inside '%q' is stored as a''b. %lu keeps 4294967295 whole.
TEST_F(SQLiteDBTest, ExecPrintfQuotesWithLibraryConversions) {
  std::string e;
  ASSERT_EQ(db.ExecPrintf(e, nullptr, nullptr, "INSERT INTO t VALUES(%Q, %d);", "O'Hara", -4), 0);
  ASSERT_EQ(db.ExecPrintf(e, nullptr, nullptr, "INSERT INTO t VALUES('%q', %lu);", "a''b",
                          4294967295UL), 0);
  auto rs = Query("SELECT a, b FROM t ORDER BY b;");
  Capture out;
  rs->DumpRS(out.stream(), ';');
  EXPECT_EQ(out.text(), "a;b\nO'Hara;-4\na''b;4294967295\n");
}

// TableExist looks in the main catalogue and TempTableExist in the temporary one, so each sees
// only its own kind of table.
TEST_F(SQLiteDBTest, TableLookups) {
  struct Case {
    const char* name;
    bool temp;
    int rc;
    bool exists;
  } cases[] = {
      {"t", false, 0, true},
      {"missing", false, 0, false},
      {"tmp", true, 0, true},
      {"tmp", false, 0, false},  // a temp table is not in the main catalogue
      {"t", true, 0, false},
      {"it's", false, SQLITE_ERROR, false},  // the name is not quoted
  };
  Exec("CREATE TEMP TABLE tmp(x);");
  for (const Case& c : cases) {
    // Starts as the opposite of the expectation, which proves that the call writes the flag even
    // when it fails (the "it's" case ends false).
    bool exists = !c.exists;
    std::string e;
    testing::internal::CaptureStderr();
    int rc = c.temp ? db.TempTableExist(c.name, exists, e) : db.TableExist(c.name, exists, e);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.rc) << c.name;
    EXPECT_EQ(exists, c.exists) << c.name;
    // Error text is filled exactly when the return code is nonzero.
    EXPECT_EQ(!e.empty(), c.rc != 0) << c.name;
    if (c.rc != 0) {
      // The stderr line shows the name pasted into the query between single quotes as it stands.
      EXPECT_NE(err.find("lTableExist failed for <SELECT COUNT(*) FROM sqlite_master WHERE "
                         "type='table' AND   name = 'it's';>"),
                std::string::npos)
          << err;
    }
  }

  // GetTabInfos replaces the vector's content: the stale entry is gone and only the main table t
  // is listed, not the temporary tmp.
  std::vector<TabInfo> infos{{"stale", 9}};
  std::string e;
  ASSERT_EQ(db.GetTabInfos(infos, e), 0);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].name, "t");
  EXPECT_GT(infos[0].rootpage, 0);
}

// Opening again on an open object drops the old connection, and its open transaction with it.
// After Close, FileName is "" and Exec fails.
TEST_F(SQLiteDBTest, ReopenGivesAFreshConnection) {
  std::string e;
  ASSERT_EQ(db.BeginWork(e), 0);
  Exec("INSERT INTO t VALUES('uncommitted', 1);");
  ASSERT_EQ(db.Open(dir.file("t.db").c_str(), 100, e, nullptr, nullptr), 0);
  auto rs = Query("SELECT * FROM t;");
  EXPECT_TRUE(rs->IsEOF());  // the old connection's open transaction was dropped
  EXPECT_EQ(std::string(db.FileName()), dir.file("t.db"));
  db.Close();
  EXPECT_STREQ(db.FileName(), "");
  EXPECT_NE(db.Exec("SELECT 1;", e), 0);
}

TEST(SQLiteDBTrace, OneSqlLineThenOneTimingLinePerStatement) {
  testutil::TempDir dir;
  TraceLog log;
  g_trace = &log;
  int ctx = 0;
  cSQLiteDB db;
  std::string e;
  ASSERT_EQ(db.Open(dir.file("t.db").c_str(), 1234, e, TraceLog::Callback, &ctx), 0);
  ASSERT_EQ(db.Exec("CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);", e), 0);
  std::unique_ptr<cSQLiteRS> rs;
  ASSERT_EQ(db.RSOpen("SELECT a FROM t;", rs, e), 0);
  testing::internal::CaptureStderr();
  // A statement that fails to compile is traced but gets no timing line.
  EXPECT_NE(db.RSOpen("SELECT nope FROM t;", rs, e), 0);  // no timing line
  testing::internal::GetCapturedStderr();
  EXPECT_NE(db.Exec("INSERT INTO nowhere VALUES(1);", e), 0);  // timed all the same
  {
    cSQLiteVM vm(&db);
    ASSERT_EQ(vm.Compile("SELECT a FROM t WHERE a = ?;", e), 0);
    // One compile gives one SQL line; binds, steps and resets add none.
    for (const char* v : {"1", "2", "3"}) {  // steps are not traced
      ASSERT_EQ(vm.BindParm(1, v), 0);
      vm.NextRec();
      ASSERT_EQ(vm.Reset(e), 0);
    }
  }
  // The trace shows the formatted text, with %d already replaced by 2.
  ASSERT_EQ(db.ExecPrintf(e, nullptr, nullptr, "DELETE FROM t WHERE a = %d;", 2), 0);
  db.Close();
  // After Close, the failing Exec adds no lines, which the exact count below checks.
  ASSERT_EQ(db.Exec("SELECT 1;", e) != 0, true);  // closed: tracing is off
  g_trace = nullptr;

  // Accepts any elapsed time with two decimals, and a count that may be negative.
  const std::regex timing(R"(Time: \d+\.\d\d, Count: (-?\d+))");
  struct Want {
    const char* text;  // SQL text, or the expected count of a timing line
    bool isTiming;
  } want[] = {
      {"PRAGMA EMPTY_RESULT_CALLBACKS = ON;", false}, {"0", true},
      {"PRAGMA cache_size = 1234;", false},           {"0", true},
      {"PRAGMA synchronous = FULL;", false},          {"0", true},
      {"CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);", false},
      {"1", true},
      {"SELECT a FROM t;", false},                    {"2", true},
      {"SELECT nope FROM t;", false},
      {"INSERT INTO nowhere VALUES(1);", false},      {"1", true},
      {"SELECT a FROM t WHERE a = ?;", false},
      {"DELETE FROM t WHERE a = 2;", false},          {"1", true},
  };
  // An exact count, so any extra or missing callback fails the test.
  ASSERT_EQ(log.lines.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& [lctx, text] = log.lines[i];
    if (want[i].isTiming) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, timing)) << i << ": " << text;
      EXPECT_EQ(m[1].str(), want[i].text) << i;
      EXPECT_EQ(lctx, nullptr) << i;
    } else {
      EXPECT_EQ(text, want[i].text) << i;
      EXPECT_EQ(lctx, &ctx) << i;
    }
  }
}

// Files that are not usable databases: refused, and left byte for byte as
// they were, with no journal beside them.
TEST(SQLiteDBOpen, ForeignFilesAreRefusedAndLeftAlone) {
  // Each case writes its bytes to a new directory, and the open must fail without touching the
  // file.
  struct Case {
    const char* name;
    std::string content;
    const char* stderrHas;
  } cases[] = {
      {"sqlite2", std::string("** This file contains an SQLite 2.1 database **\0", 48) +
                      std::string(1024 - 48, '\x01'),
       "im alten SQLite-2-Format"},
      {"text", "Dies ist keine Datenbank.\r\n", "file is not a database"},
      {"binary", std::string(8192, '\xA5'), "file is not a database"},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const std::string path = dir.file("spam.db");
    testutil::WriteFile(path, c.content);
    cSQLiteDB db;
    std::string e;
    testing::internal::CaptureStderr();
    int rc = db.Open(path.c_str(), 2000, e, nullptr, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(rc, 0) << c.name;
    // A failed open leaves the object closed, so the later Close runs on a closed connection.
    EXPECT_FALSE(db.IsOpen()) << c.name;
    EXPECT_FALSE(e.empty()) << c.name;
    EXPECT_NE(err.find(c.stderrHas), std::string::npos) << c.name << ": " << err;
    db.Close();
    // The content must be byte-for-byte the same, and no journal file may have been created beside
    // it.
    EXPECT_EQ(testutil::ReadFile(path), c.content) << c.name;
    EXPECT_FALSE(testutil::FileExists(path + "-journal")) << c.name;
  }
}

// Two connections on one file, as two runs would hold them: a writer that
// finds the write lock taken waits only as long as its timeout and then
// says in German who is in the way; a reader is not held up at all.
TEST(SQLiteDBLocking, WriterGivesUpAfterItsTimeoutReaderGoesOn) {
  testutil::TempDir dir;
  const std::string path = dir.file("t.db");
  std::string e;
  cSQLiteDB holder;
  // The holder switches to write-ahead logging and then keeps a write transaction open with an
  // uncommitted insert.
  ASSERT_EQ(holder.Open(path.c_str(), 2000, e, nullptr, nullptr), 0);
  bool walOn = false;
  ASSERT_EQ(holder.UseWal(walOn, e), 0);
  ASSERT_TRUE(walOn);
  ASSERT_EQ(holder.Exec("CREATE TABLE t(a);", e), 0);
  ASSERT_EQ(holder.BeginWork(e, true), 0);
  ASSERT_EQ(holder.Exec("INSERT INTO t VALUES(1);", e), 0);

  cSQLiteDB other;
  // Set before Open with 0, so the failing writer gives up at once; the message reports this as "0
  // s".
  other.SetBusyTimeout(0);
  ASSERT_EQ(other.Open(path.c_str(), 2000, e, nullptr, nullptr), 0);
  // Reading: the last committed state, without waiting.
  ASSERT_EQ(other.BeginWork(e), 0);
  std::unique_ptr<cSQLiteRS> rs;
  ASSERT_EQ(other.RSOpen("SELECT COUNT(*) FROM t;", rs, e), 0);
  const char* n = nullptr;
  ASSERT_EQ(rs->Field(0, n), 0);
  EXPECT_STREQ(n, "0");
  ASSERT_EQ(other.CommitWork(e), 0);

  // Writing: the lock is taken at BEGIN, so that is where it fails.
  testutil::ScratchLog log;
  testing::internal::CaptureStderr();
  // With the write flag, BeginWork takes the lock at BEGIN, so SQLITE_BUSY comes from here; e gets
  // the library text, and the German message goes to both stderr and the log.
  EXPECT_EQ(other.BeginWork(e, true), SQLITE_BUSY);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(e, "database is locked");
  const std::string msg = "Die Datenbank <" + path +
                          "> ist von einem anderen Programm gesperrt, die Wartezeit von 0 s "
                          "ist abgelaufen\n";
  EXPECT_EQ(err, msg);
  EXPECT_NE(log.Text().find(msg), std::string::npos);
  // The failed begin leaves no transaction behind.
  EXPECT_FALSE(other.InTransaction());

  // Once the holder commits, the lock is free and the other connection can begin writing.
  ASSERT_EQ(holder.CommitWork(e), 0);
  EXPECT_EQ(other.BeginWork(e, true), 0);
  EXPECT_TRUE(other.InTransaction());
  EXPECT_EQ(other.RollBack(e), 0);
  EXPECT_FALSE(other.InTransaction());
}

// Without the write-ahead log (the rollback journal of a file whose
// directory does not allow the log), a reader still holds up a commit; a
// commit that gives up leaves its transaction open for the rollback.
TEST(SQLiteDBLocking, CommitHeldUpByAReaderLeavesTheTransactionOpen) {
  // No UseWal call, so both connections stay in the default journal mode.
  testutil::TempDir dir;
  const std::string path = dir.file("t.db");
  std::string e;
  cSQLiteDB writer;
  writer.SetBusyTimeout(0);
  ASSERT_EQ(writer.Open(path.c_str(), 2000, e, nullptr, nullptr), 0);
  ASSERT_EQ(writer.Exec("CREATE TABLE t(a);", e), 0);
  cSQLiteDB reader;
  ASSERT_EQ(reader.Open(path.c_str(), 2000, e, nullptr, nullptr), 0);
  ASSERT_EQ(reader.BeginWork(e), 0);
  std::unique_ptr<cSQLiteRS> rs;
  // The reader keeps a read transaction open with a live result set.
  ASSERT_EQ(reader.RSOpen("SELECT COUNT(*) FROM t;", rs, e), 0);

  ASSERT_EQ(writer.BeginWork(e, true), 0);
  ASSERT_EQ(writer.Exec("INSERT INTO t VALUES(1);", e), 0);
  testing::internal::CaptureStderr();
  // The insert succeeds but the commit reports SQLITE_BUSY, and the transaction stays open until
  // RollBack closes it.
  EXPECT_EQ(writer.CommitWork(e), SQLITE_BUSY);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("von einem anderen Programm gesperrt"),
            std::string::npos);
  EXPECT_TRUE(writer.InTransaction());
  EXPECT_EQ(writer.RollBack(e), 0);
  EXPECT_FALSE(writer.InTransaction());
  EXPECT_EQ(reader.CommitWork(e), 0);
}

// A database that cannot keep a write-ahead log stays in its journal mode,
// with a line in the log; the open goes on.
TEST(SQLiteDBOpen, WithoutWriteAheadLogTheJournalModeStays) {
  testutil::ScratchLog log;
  cSQLiteDB db;
  std::string e;
  ASSERT_EQ(db.Open(":memory:", 2000, e, nullptr, nullptr), 0);
  // Starts true to prove that UseWal writes false; the call still returns 0 with no error text.
  bool walOn = true;
  EXPECT_EQ(db.UseWal(walOn, e), 0);
  EXPECT_FALSE(walOn);
  EXPECT_TRUE(e.empty());
  EXPECT_NE(log.Text().find("Die Datenbank <:memory:> kann nicht mit Write-Ahead-Log arbeiten "
                            "(memory) und bleibt im bisherigen Journalmodus\n"),
            std::string::npos)
      << log.Text();
}

TEST(SQLiteDBOpen, MissingDirectoryFails) {
  testutil::TempDir dir;
  cSQLiteDB db;
  std::string e;
  testing::internal::CaptureStderr();
  int rc = db.Open(dir.file("no/such/dir/spam.db").c_str(), 2000, e, nullptr, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  // Open returns 1 here, not a library code.
  EXPECT_EQ(rc, 1);
  // rfind from position 0 matches only at the start, so this checks that stderr begins with the
  // failure line.
  EXPECT_EQ(err.rfind("sqlite_open failed for <" + dir.file("no/such/dir/spam.db") + ">\n", 0), 0u)
      << err;
  EXPECT_FALSE(e.empty());
}

}  // namespace
