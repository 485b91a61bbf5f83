// Faults during a buffer run lose nothing: a damaged message, a full disk,
// an interrupt, a write-protected buffer and a failing later buffer each
// roll the buffer back and leave its file unchanged; buffers committed
// before stay committed.  A temporary directory on another file system
// still replaces the buffer, and an unusable database file is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/e2e_util.h"

using e2e::Db;
using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

const char* kSpamBody = "Viagra Casino Bonus Jackpot Gewinn Lottery Winner Replica Rolex\r\n";

std::string Spam(int i) {
  return e2e::Mail("ute@box.zer", "offer@pharma.biz", "Hallo " + std::to_string(i),
                   "x" + std::to_string(i) + "@pharma.biz", kSpamBody);
}

// A message whose LEN promises more bytes than the file holds.
std::string ShortBody() {
  // The body that follows holds 12 bytes against the promised 500, which produces the log line
  // "Nachrichtenkoerper konnte nicht komplett gelesen werden" checked below.
  return "EMP: ute@box.zer\r\nMID: kaputt@dorf.zer\r\nLEN: 500\r\n\r\nNur ein Rest";
}

// Concatenates n distinct spam mails; 3000 of them make a buffer larger than the file size limit
// used below.
std::string ManySpam(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Spam(i);
  return s;
}

// Run defaults TMP to the test directory, so temporary buffers land where the tests look for them.
class FaultTest : public e2e::TrainedDbTest {
 protected:
  testutil::RunResult Run(std::vector<std::string> args, std::vector<std::string> env = {},
                          void (*preExec)() = nullptr) {
    // The default applies only to an empty list; a caller that passes its own environment, such as
    // TMP on another file system, replaces it entirely.
    if (env.empty()) env.push_back("TMP=" + dir.path());
    return e2e::RunOnDb(dir.path(), std::move(args), env, preExec);
  }
  // The log holds the detail behind the short message on stderr, for example the read error and
  // the message dump.
  std::string Log() { return ReadFile(dir.file("veska.log")); }
};

// Both modes run over the same buffer, and p.zer is rewritten before each pass, so each rollback
// is checked from identical input and not from what the previous mode left behind.
TEST_F(FaultTest, DamagedMessageRollsBackAndLeavesTheBufferUnchanged) {
  std::string buf = Spam(1) + Spam(2) + ShortBody();
  for (const char* mode : {"-g", "-t"}) {
    SCOPED_TRACE(mode);
    WriteFile(dir.file("p.zer"), buf);
    auto r = Run({mode, "-u", "p.zer"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Es ist ein Fehler aufgetreten, siehe Logdatei\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Rolling Back last 'Puffer'\n"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.file("p.zer")), buf);
    Db db(dir.file("spam.db"));
    // The expectations assume the trained database holds five good and five bad messages; after
    // the -g pass the counts are unchanged, so registering Spam(1) and Spam(2) as good was undone.
    EXPECT_EQ(db.GoodMsgs(), 5);
    EXPECT_EQ(db.BadMsgs(), 5);
    // VIAGRA occurs only in the spam bodies, so a zero good count shows that their words were
    // rolled back as well.
    EXPECT_EQ(db.Word("goodwords", "VIAGRA"), 0);
    std::string log = Log();
    EXPECT_NE(log.find("Nachrichtenkoerper konnte nicht komplett gelesen werden\n"),
              std::string::npos);
    EXPECT_NE(log.find("--------- Msg-Dump -------------\n"), std::string::npos);
    // A failed run prints no statistics block.
    EXPECT_EQ(r.out.find("Msgs (all)"), std::string::npos);  // no statistics
  }
}

// Buffers are committed one at a time: a.zer keeps its marks, b.zer rolls back, and c.zer is never
// started.
TEST_F(FaultTest, SecondOfThreeBuffersFails) {
  WriteFile(dir.file("a.zer"), Spam(1));
  WriteFile(dir.file("b.zer"), Spam(2) + ShortBody());
  WriteFile(dir.file("c.zer"), Spam(3));
  auto r = Run({"-t", "-u", "a.zer", "b.zer", "c.zer"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(ReadFile(dir.file("a.zer")).find("X-VESKA-SPAMICITY: "), std::string::npos);
  EXPECT_EQ(ReadFile(dir.file("b.zer")), Spam(2) + ShortBody());
  EXPECT_EQ(ReadFile(dir.file("c.zer")), Spam(3));
  EXPECT_NE(r.err.find("a.zer     1/3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("b.zer     2/3"), std::string::npos);
  // The missing progress line for c.zer shows the run stopped at the failing buffer.
  EXPECT_EQ(r.err.find("c.zer     3/3"), std::string::npos);
  EXPECT_EQ(r.out.find("Msgs (all)"), std::string::npos);
  EXPECT_EQ(r.out.find("Zeit Gesamt"), std::string::npos);
  std::string log = Log();
  // One commit only, the one for a.zer.
  EXPECT_EQ(e2e::Count(log, "Time for Commit: "), 1);
  const std::string last = "returning with rc: Error(1)\n";
  // Without this guard, substr below would get a start beyond the end and throw out_of_range.
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

// The child may write at most this many bytes into any one file.
rlim_t g_fileLimit = 0;
// Runs in the child before exec: with SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG
// instead of killing the process, so the program sees it as a write error, as on a full disk.
void LimitFileSize() {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl = {g_fileLimit, g_fileLimit};
  setrlimit(RLIMIT_FSIZE, &rl);
}

TEST_F(FaultTest, FullDiskWhileWritingTheResultRollsBack) {
  std::string buf = ManySpam(3000);  // several hundred KB
  WriteFile(dir.file("p.zer"), buf);
  auto dbSize = std::filesystem::file_size(dir.file("spam.db"));
  // The database may still grow by 100000 bytes, but the result buffer cannot be written out
  // completely.
  g_fileLimit = static_cast<rlim_t>(dbSize + 100000);
  // Makes sure the buffer really exceeds the limit, so the fault actually happens.
  ASSERT_LT(g_fileLimit, buf.size());
  // No spam trace, so that only the result buffer grows beyond the limit.
  auto r = Run({"-a", "-u", "-y0", "p.zer"}, {}, LimitFileSize);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("Rolling Back last 'Puffer'\n"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.file("p.zer")), buf);
  Db db(dir.file("spam.db"));
  // With -a the spam would have been learned as bad; an unchanged count shows the autolearn was
  // rolled back with the buffer.
  EXPECT_EQ(db.BadMsgs(), 5);  // autolearn of the rolled-back buffer undone
}

TEST_F(FaultTest, FullDiskWhileDivertingSpamRollsBack) {
  // With -w the spam leaves the buffer; it must not be lost when its
  // separation file cannot be written.
  std::string buf = ManySpam(3000);
  WriteFile(dir.file("p.zer"), buf);
  // Same limit as above; this time sep.zer is the file that hits it.
  g_fileLimit = static_cast<rlim_t>(std::filesystem::file_size(dir.file("spam.db")) + 100000);
  auto r = Run({"-t", "-u", "-y0", "-wsep.zer", "p.zer"}, {}, LimitFileSize);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("Rolling Back last 'Puffer'\n"), std::string::npos) << r.err;
  // The buffer keeps every spam mail even though -w would have moved them out.
  EXPECT_EQ(ReadFile(dir.file("p.zer")), buf);
}

TEST_F(FaultTest, InterruptDuringALargeBufferKeepsEarlierBuffersCommitted) {
  WriteFile(dir.file("a.zer"), Spam(1));
  // 40000 mails keep the second buffer busy long enough for the interrupt to arrive while it is
  // processed.
  std::string big = ManySpam(40000);
  WriteFile(dir.file("b.zer"), big);
  auto r = e2e::RunAndInterrupt({"-dspam.db", "-oveska.log", "-a", "-u", "a.zer", "b.zer"},
                                dir.path(), dir.file("veska.log"), "b.zer     2/2",
                                {"TMP=" + dir.path()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.err.find("\nControl+C pressed. Aborting.\n\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Rolling Back last 'Puffer'\n"), std::string::npos);
  EXPECT_NE(ReadFile(dir.file("a.zer")).find("X-VESKA-SPAMICITY: "), std::string::npos);
  EXPECT_EQ(ReadFile(dir.file("b.zer")), big);
  Db db(dir.file("spam.db"));
  // 6 is the five trained bad messages plus Spam(1), autolearned and committed with a.zer.
  EXPECT_EQ(db.BadMsgs(), 6);  // the first buffer's autolearn stays
}

TEST_F(FaultTest, TemporaryDirectoryOnAnotherFileSystem) {
  struct stat shm, tmp;
  // The test is meaningful only if /dev/shm exists and has a different st_dev from the test
  // directory; on the same device it is skipped.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char tmpl[] = "/dev/shm/veska_e2e_XXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl in place, so tmpl then names the new directory.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string other = tmpl;
  WriteFile(dir.file("p.zer"), Spam(1));
  // An explicit environment replaces the fixture's default TMP.
  auto r = Run({"-t", "-u", "p.zer"}, {"TMP=" + other});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadFile(dir.file("p.zer")).find("X-VESKA-SPAMICITY: "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(other));  // the temporary buffer went away
  // Lies outside the fixture's directory, so it has to be removed here.
  std::filesystem::remove_all(other);
}

TEST_F(FaultTest, WriteProtectedBufferIsNotReplaced) {
  WriteFile(dir.file("p.zer"), Spam(1));
  // With the buffer read-only, the run reports that it cannot delete p.zer, rolls back and exits
  // with 1.
  chmod(dir.file("p.zer").c_str(), 0444);
  auto r = Run({"-a", "-u", "p.zer"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Fehler beim Loeschen der Pufferdatei: p.zer\n"), std::string::npos)
      << r.err;
  // The first temporary name, ~VESKAAA.TMP, is printed so the user can find the filtered result.
  EXPECT_NE(r.err.find("Der gefilterte temporaere Puffer hat den Namen: " + dir.path() +
                       "/~VESKAAA.TMP\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("Rolling Back last 'Puffer'\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.file("p.zer")), Spam(1));
  // The filtered result stays in the temporary buffer.
  EXPECT_NE(ReadFile(dir.file("~VESKAAA.TMP")).find("X-VESKA-SPAMICITY: "), std::string::npos);
  Db db(dir.file("spam.db"));
  // The autolearn for the failed buffer is undone as well.
  EXPECT_EQ(db.BadMsgs(), 5);
}

TEST_F(FaultTest, ExistingTemporaryNamesAreNeverOverwritten) {
  // Takes up the first temporary name, so the run has to pick the next one.
  WriteFile(dir.file("~VESKAAA.TMP"), "fremde Datei");
  WriteFile(dir.file("p.zer"), Spam(1));
  auto r = Run({"-t", "-u", "p.zer"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.file("~VESKAAA.TMP")), "fremde Datei");
  // The run moves on to ~VESKAAB.TMP instead of touching the existing file.
  EXPECT_NE(Log().find("OpenTmpOutFile: <" + dir.path() + "/~VESKAAB.TMP>"), std::string::npos);
  EXPECT_NE(ReadFile(dir.file("p.zer")).find("X-VESKA-SPAMICITY: "), std::string::npos);
}

TEST_F(FaultTest, UnusableDatabaseFileIsLeftUnchanged) {
  // One file starts with an SQLite 2.1 header text, the other holds 4096 bytes that are no
  // database at all.
  struct Case {
    const char* what;
    std::string contents;
  } cases[] = {
      {"old format", std::string("** This file contains an SQLite 2.1 database **") +
                         std::string(1, '\0') + std::string(2000, '\x55')},
      {"no database", std::string(4096, 'x')},
  };
  WriteFile(dir.file("p.zer"), Spam(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.file("bad.db"), c.contents);
    for (const char* mode : {"-g", "-t"}) {
      // Calls RunVeska directly with -dbad.db, so the fixture's trained database plays no part.
      auto r = RunVeska({mode, "-u", "-dbad.db", "-oveska.log", "p.zer"}, dir.path());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_FALSE(r.err.empty());
      // Byte for byte the same, so neither mode wrote to or re-initialised the unusable file.
      EXPECT_EQ(ReadFile(dir.file("bad.db")), c.contents);
      EXPECT_EQ(ReadFile(dir.file("p.zer")), Spam(1));
    }
  }
}

}  // namespace
