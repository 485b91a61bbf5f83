// The frame of the buffer run: database settings and SQL trace, the line
// that announces each buffer, and the work done once per run.
#include <gtest/gtest.h>

#include "e2e_util.h"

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
    std::vector<std::string> args = {"-g", "-dspam.db", "-oveska.log", "-lsql.trc"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("p.zer");
    auto r = RunVeska(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string trace = ReadFile(dir.file("sql.trc"));
    EXPECT_EQ(trace.find("PRAGMA EMPTY_RESULT_CALLBACKS = ON;\n"), 0u) << trace;
    EXPECT_NE(trace.find(c.pragma), std::string::npos);
    EXPECT_EQ(e2e::Count(trace, "BEGIN;\n"), 1);
    EXPECT_EQ(e2e::Count(trace, "COMMIT;\n"), 1);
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
