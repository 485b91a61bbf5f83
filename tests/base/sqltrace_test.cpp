// The SQL trace file: one line per text, rewritten on every open, silent
// while closed.
#include "base/sqltrace.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace {

// The file is seeded with text from before, so the expected contents prove that Open truncates
// instead of appending; each text passed to Callback comes out followed by one newline.
TEST(SqlTrace, WritesOneLinePerTextAndStartsEmpty) {
  testutil::TempDir dir;
  std::string name = dir.file("sql.trc");
  testutil::WriteFile(name, "from an earlier run\n");

  cSqlTrace trace;
  ASSERT_TRUE(trace.Open(name.c_str()));
  EXPECT_TRUE(trace.IsOpen());
  cSqlTrace::Callback(&trace, "BEGIN;");
  cSqlTrace::Callback(&trace, "SELECT * FROM t WHERE a = 'x';");
  trace.Close();
  EXPECT_FALSE(trace.IsOpen());
  EXPECT_EQ(testutil::ReadFile(name), "BEGIN;\nSELECT * FROM t WHERE a = 'x';\n");

  cSqlTrace::Callback(&trace, "after close");  // nothing open: no effect
  EXPECT_EQ(testutil::ReadFile(name), "BEGIN;\nSELECT * FROM t WHERE a = 'x';\n");
  trace.Close();  // closing twice is harmless
}

// After the second Open, the first file holds only what was written before the switch, and later
// callbacks reach the second file alone.
TEST(SqlTrace, ReopenClosesThePreviousFile) {
  testutil::TempDir dir;
  std::string first = dir.file("a.trc"), second = dir.file("b.trc");
  cSqlTrace trace;
  ASSERT_TRUE(trace.Open(first.c_str()));
  cSqlTrace::Callback(&trace, "one");
  ASSERT_TRUE(trace.Open(second.c_str()));
  cSqlTrace::Callback(&trace, "two");
  trace.Close();
  EXPECT_FALSE(trace.IsOpen());
  EXPECT_EQ(testutil::ReadFile(first), "one\n");
  EXPECT_EQ(testutil::ReadFile(second), "two\n");
}

TEST(SqlTrace, UnopenableFileIsReportedAndLeavesNoTrace) {
  testutil::TempDir dir;
  cSqlTrace trace;
  testing::internal::CaptureStderr();
  // Giving a directory's path makes Open fail; the message names that path on stderr, and the
  // trace stays closed.
  EXPECT_FALSE(trace.Open(dir.path().c_str()));  // a directory
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fehler beim Oeffnen der Datei " + dir.path() + "\n"), std::string::npos);
  EXPECT_FALSE(trace.IsOpen());
  // A failed Open must leave Callback harmless, both on the unopened trace object and on a null
  // pointer.
  cSqlTrace::Callback(&trace, "ignored");
  cSqlTrace::Callback(nullptr, "ignored");  // no trace at all
}

}  // namespace
