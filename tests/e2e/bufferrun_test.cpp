// The frame of the buffer run: database settings and SQL trace, the line
// that announces each buffer, and the work done once per run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "support/e2e_util.h"

using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

// A buffer of exactly `size` bytes holding one mail, padded by a header
// that is not read for words.
std::string BufferOfSize(size_t size) {
  auto make = [](size_t pad) {
    return e2e::Msg({{"EMP", "ute@box.zer"}, {"X-Pad", std::string(pad, 'p')}}, "Hallo\r\n");
  };
  size_t base = make(0).size();
  return size >= base ? make(size - base) : std::string();
}

TEST(BufferRunTest, PageCacheFromOptionAndEveryStatementTraced) {
  testutil::TempDir dir;
  WriteFile(dir.file("p.zer"), e2e::Mail("ute@box.zer", "a@b", "x", "m@b", "Hallo\r\n"));
  struct Case {
    std::vector<std::string> extra;
    const char* pragma;
  } cases[] = {{{}, "PRAGMA cache_size = 2000;\n"}, {{"-p50"}, "PRAGMA cache_size = 50;\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pragma);
    std::remove(dir.file("spam.db").c_str());
    std::vector<std::string> args = {"-g", "-dspam.db", "-oveska.log", "-lsql.trc"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("p.zer");
    auto r = RunVeska(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string trace = ReadFile(dir.file("sql.trc"));
    EXPECT_EQ(trace.find("PRAGMA EMPTY_RESULT_CALLBACKS = ON;\n"), 0u) << trace;
    EXPECT_NE(trace.find(c.pragma), std::string::npos);
    EXPECT_NE(trace.find("PRAGMA synchronous = FULL;\n"), std::string::npos);
    EXPECT_NE(trace.find("PRAGMA journal_mode = WAL;\n"), std::string::npos);
    // The new file's tables in one transaction, then the buffer's.
    EXPECT_EQ(e2e::Count(trace, "BEGIN IMMEDIATE;\n"), 2);
    EXPECT_EQ(e2e::Count(trace, "COMMIT;\n"), 2);
  }
}

// A buffer that may write takes the write lock when it begins; one that
// only reads begins plainly, so that it neither waits for nor blocks a
// training run.
TEST(BufferRunTest, WritingBuffersBeginImmediate) {
  testutil::TempDir dir;
  WriteFile(dir.file("p.zer"), e2e::Mail("ute@box.zer", "a@b", "x", "m@b", "Hallo\r\n"));
  ASSERT_EQ(RunVeska({"-g", "-dspam.db", "-oveska.log", "p.zer"}, dir.path()).exitCode, 0);
  const char* kWrite = "BEGIN IMMEDIATE;";
  const char* kRead = "BEGIN;";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> begins;  // of the two buffers, in order
  } cases[] = {
      {{"-g"}, {kWrite, kWrite}},
      {{"-B"}, {kWrite, kWrite}},
      {{"-a"}, {kWrite, kWrite}},
      {{"-t"}, {kWrite, kRead}},          // the first buffer reorganises the duplicate table
      {{"-t", "-y1"}, {kRead, kRead}},    // no reorganisation: only reads
      {{"-t", "-u", "-y1"}, {kRead, kRead}},
      {{"-t", "-u", "-f", "-y1"}, {kWrite, kWrite}},  // stores news fingerprints
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"-dspam.db", "-oveska.log", "-lsql.trc"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"p.zer", "p.zer"});
    std::remove(dir.file("sql.trc").c_str());
    auto r = RunVeska(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> begins;
    std::istringstream trace(ReadFile(dir.file("sql.trc")));
    for (std::string line; std::getline(trace, line);)
      if (line.rfind("BEGIN", 0) == 0) begins.push_back(line);
    EXPECT_EQ(begins, c.begins);
  }
}

TEST(BufferRunTest, AnnouncedSizeIsInWholeKilobytes) {
  testutil::TempDir dir;
  struct Case {
    size_t size;
    int kb;
  } cases[] = {{1023, 0}, {1024, 1}, {5000, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string buf = BufferOfSize(c.size);
    ASSERT_EQ(buf.size(), c.size);
    WriteFile(dir.file("p.zer"), buf);
    auto r = RunVeska({"-g", "-k", "-dspam.db", "-oveska.log", "p.zer"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    char line[64];
    snprintf(line, sizeof line, "p.zer     1/1   %7d KB    ", c.kb);
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  }
}

TEST(BufferRunTest, DuplicateTableIsReorganisedOncePerRun) {
  testutil::TempDir dir;
  WriteFile(dir.file("p.zer"), e2e::Mail("ute@box.zer", "a@b", "x", "m@b", "Hallo\r\n"));
  auto r = RunVeska({"-t", "-dspam.db", "-oveska.log", "p.zer", "p.zer", "p.zer"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string log = ReadFile(dir.file("veska.log"));
  EXPECT_EQ(e2e::Count(log, "DupeTabReorg: Records deleted: 0 with EDA < "), 1) << log;
  EXPECT_EQ(e2e::Count(log, "Time for Commit: "), 3);
  // Registration runs neither reorganise nor read the status counts.
  r = RunVeska({"-g", "-dspam.db", "-oreg.log", "p.zer"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  log = ReadFile(dir.file("reg.log"));
  EXPECT_EQ(log.find("DupeTabReorg"), std::string::npos);
  EXPECT_EQ(log.find("Status Spam-DB"), std::string::npos);
  EXPECT_EQ(r.out.find("WARNUNG"), std::string::npos);
}

}  // namespace
