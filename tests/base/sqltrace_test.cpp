// The SQL trace file: one line per text, rewritten on every open, silent
// while closed.
#include "base/sqltrace.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace {

TEST(SqlTrace, WritesOneLinePerTextAndStartsEmpty) {
  testutil::TempDir dir;
  std::string name = dir.file("sql.trc");
  testutil::WriteFile(name, "from an earlier run\n");

  ASSERT_TRUE(OpenSqlTrace(name.c_str()));
  EXPECT_TRUE(SqlTraceIsOpen());
  SqlTraceCallback(nullptr, "BEGIN;");
  SqlTraceCallback(nullptr, "SELECT * FROM t WHERE a = 'x';");
  CloseSqlTrace();
  EXPECT_FALSE(SqlTraceIsOpen());
  EXPECT_EQ(testutil::ReadFile(name), "BEGIN;\nSELECT * FROM t WHERE a = 'x';\n");

  SqlTraceCallback(nullptr, "after close");  // nothing open: no effect
  EXPECT_EQ(testutil::ReadFile(name), "BEGIN;\nSELECT * FROM t WHERE a = 'x';\n");
  CloseSqlTrace();  // closing twice is harmless
}

TEST(SqlTrace, ReopenClosesThePreviousFile) {
  testutil::TempDir dir;
  std::string first = dir.file("a.trc"), second = dir.file("b.trc");
  ASSERT_TRUE(OpenSqlTrace(first.c_str()));
  SqlTraceCallback(nullptr, "one");
  ASSERT_TRUE(OpenSqlTrace(second.c_str()));
  SqlTraceCallback(nullptr, "two");
  {
    cSqlTraceCloser closer;
  }
  EXPECT_FALSE(SqlTraceIsOpen());
  EXPECT_EQ(testutil::ReadFile(first), "one\n");
  EXPECT_EQ(testutil::ReadFile(second), "two\n");
}

TEST(SqlTrace, UnopenableFileIsReportedAndLeavesNoTrace) {
  testutil::TempDir dir;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenSqlTrace(dir.path().c_str()));  // a directory
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fehler beim Oeffnen der Datei " + dir.path() + "\n"), std::string::npos);
  EXPECT_FALSE(SqlTraceIsOpen());
  SqlTraceCallback(nullptr, "ignored");
}

}  // namespace
