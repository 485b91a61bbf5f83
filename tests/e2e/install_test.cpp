// Installing the build tree into a scratch prefix and using the installed
// program as a user would: the example configuration from share/doc, the
// sample buffers, training with -g and -b, a filter run with -t -u.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/e2e_util.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::WriteFile;

namespace {

std::string Source(const std::string& name) {
  return ReadFile(std::string(VESKA_SOURCE_DIR) + "/" + name);
}

TEST(Install, InstalledProgramFiltersTheExamplesWithTheExampleConfiguration) {
  testutil::TempDir prefix;
  testutil::TempDir work;
  auto install = e2e::RunShell(std::string("'") + VESKA_CMAKE_COMMAND + "' --install '" +
                                   VESKA_BINARY_DIR + "' --prefix '" + prefix.path() + "'",
                               work.path());
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  const std::string veska = prefix.file("bin/veska");
  ASSERT_TRUE(FileExists(veska));
  EXPECT_EQ(ReadFile(prefix.file("share/man/man1/veska.1")), Source("doc/veska.1"));
  const std::string cfg = ReadFile(prefix.file("share/doc/veska/veska.cfg"));
  EXPECT_EQ(cfg, Source("examples/veska.cfg"));

  auto version = e2e::RunShell("'" + veska + "' --version", work.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, testutil::ExpectedBanner() + "\n");

  WriteFile(work.file("veska.cfg"), cfg);
  for (const char* name : {"good.zer", "bad.zer", "poll.zer"})
    WriteFile(work.file(name), Source(std::string("examples/") + name));
  auto train = [&](const char* mode, const char* buffer) {
    return e2e::RunShell("'" + veska + "' " + mode + " -cveska.cfg " + buffer, work.path());
  };
  auto g = train("-g", "good.zer");
  ASSERT_EQ(g.exitCode, 0) << g.err;
  auto b = train("-b", "bad.zer");
  ASSERT_EQ(b.exitCode, 0) << b.err;
  // The temporary directory from TMPDIR, as on any Linux system.
  auto t = e2e::RunShell("env -u TMP -u TEMP TMPDIR='" + work.path() + "' '" + veska +
                             "' -t -u -cveska.cfg poll.zer; echo \"rc=$?\"",
                         work.path());
  EXPECT_TRUE(t.out.ends_with("rc=0\n")) << t.out << t.err;

  // The configuration's log, database and subject prefix were used.
  const std::string log = ReadFile(work.file("veska.log"));
  EXPECT_NE(log.find("TempPath: <" + work.path() + "/>\n"), std::string::npos) << log;
  EXPECT_TRUE(FileExists(work.file("spam.db")));
  EXPECT_FALSE(FileExists(prefix.file("bin/veska.log")));

  std::set<std::string> spamMids;
  std::istringstream list(Source("examples/poll_spam.mid"));
  for (std::string mid; std::getline(list, mid);)
    if (!mid.empty()) spamMids.insert(mid);
  auto before = e2e::Parse(Source("examples/poll.zer"));
  auto after = e2e::Parse(ReadFile(work.file("poll.zer")));
  ASSERT_EQ(after.size(), before.size());
  int whitelisted = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    const auto& m = after[i];
    SCOPED_TRACE(m.Get("BET"));
    const bool spam = spamMids.count(m.Get("MID")) > 0;
    EXPECT_EQ(m.Has("X-VESKA-SPAMICITY"), spam);
    EXPECT_EQ(m.Get("BET") == "*** SPAM *** " + before[i].Get("BET"), spam);
    if (m.Get("ABS").find("@dorfbox.zer") != std::string::npos ||
        m.Get("EMP") == "/Z-NETZ/REGIONAL/NORD/TREFFEN")
      ++whitelisted;
  }
  ASSERT_GT(whitelisted, 0);
  char line[64];
  snprintf(line, sizeof line, "Whitelisted        : %7d\n", whitelisted);
  EXPECT_NE(t.out.find(line), std::string::npos) << t.out;

  // Backup and restore with the installed programs: the dump of the
  // trained database, piped into the importer, gives the same database.
  const std::string importer = prefix.file("bin/veska-import");
  ASSERT_TRUE(FileExists(importer));
  EXPECT_EQ(ReadFile(prefix.file("share/man/man1/veska-import.1")), Source("doc/veska-import.1"));
  auto restore = e2e::RunShell("'" + veska + "' -x -cveska.cfg > backup.txt && '" + importer +
                                   "' - -dkopie.db < backup.txt && '" + veska +
                                   "' -xkopie.txt -dkopie.db -cveska.cfg",
                               work.path());
  ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_EQ(ReadFile(work.file("kopie.txt")), ReadFile(work.file("backup.txt")));
}

}  // namespace
