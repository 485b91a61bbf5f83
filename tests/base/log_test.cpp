// The log file: where it lies, what each run writes to it, and the one
// writer that feeds both the console and the log.
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "support/clock.h"
#include "support/testutil.h"

namespace {

// Checks the program's log file: LogPrintf writes to a console target and to the open log,
// OpenLogFile appends a separator and header lines, and whole runs of the built program, started
// through testutil::RunVeska or std::system, leave their log text to be read back and searched.
// The tests share the global g_LogFile, so each test that opens it closes it again before the file
// is read. Count, used by the run tests, steps one byte past each match, so overlapping matches
// count too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(LogPrintf, ConsoleTargetAlsoReachesTheLogNoTargetOnlyTheLog) {
  testutil::TempDir dir;
  std::string name = dir.file("veska.log");
  ASSERT_TRUE(g_LogFile.Open(name.c_str(), "w", false, 0));
  testing::internal::CaptureStderr();
  // Both calls report success; the console sees only the stderr call, while the log gets both
  // lines in call order.
  EXPECT_TRUE(LogPrintf(stderr, "Fehler %d\n", 1));
  EXPECT_TRUE(LogPrintf(nullptr, "nur im Log %s\n", "x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fehler 1\n");
  g_LogFile.Close();
  EXPECT_EQ(testutil::ReadFile(name), "Fehler 1\nnur im Log x\n");

  // With the log closed only the console target is written.
  testing::internal::CaptureStderr();
  LogPrintf(stderr, "ohne Log\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ohne Log\n");
  // The file is unchanged, so nothing reached it after Close.
  EXPECT_EQ(testutil::ReadFile(name), "Fehler 1\nnur im Log x\n");
}

const time_t kFixedNow = 1111925045;  // 2005-03-27 12:04:05 UTC

TEST(OpenLogFile, WritesHeaderLinesAndAppends) {
  testutil::TempDir dir;
  std::string name = dir.file("run.log");
  testutil::WriteFile(name, "alter Inhalt\n");
  {
    // Both opens run while the fixed clock is in scope, so each writes the same Datum line;
    // opening the log a second time appends a second header block rather than truncating.
    testutil::FixedClock clock("UTC0", kFixedNow);
    EXPECT_TRUE(OpenLogFile(name.c_str()));
    EXPECT_TRUE(OpenLogFile(name.c_str()));
  }
  g_LogFile.Close();
  const std::string head = std::string(kSeparatorLine) + "Protokolldatei: " + name +
                           " geoeffnet\n"
                           "Datum: 27.03.2005 12:04:05\n";
  // The old content stays in front, since the log is opened for appending and each open adds
  // exactly one header block.
  EXPECT_EQ(testutil::ReadFile(name), "alter Inhalt\n" + head + head);
}

TEST(OpenLogFile, UnopenableNameFails) {
  testutil::TempDir dir;
  testing::internal::CaptureStderr();
  // A directory cannot be opened as a log file; the failure is reported on stderr and leaves
  // g_LogFile closed.
  EXPECT_FALSE(OpenLogFile(dir.path().c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Fehler beim Oeffnen der Datei " + dir.path() + "\n"), std::string::npos);
  EXPECT_FALSE(g_LogFile.IsOpen());
}

// ---------------------------------------------------------------------------
// Runs of the program

TEST(ProgramLog, EachRunAppendsItsPartWithDump) {
  testutil::TempDir dir;
  std::string log = dir.file("veska.log");
  std::string cfg = dir.file("veska.cfg");
  testutil::WriteFile(cfg, "; leer\n");
  std::string buf = dir.file("fehlt.zer");
  // With -t and a buffer that does not exist, the run ends with exit code 1 after writing its
  // whole log part.
  const std::vector<std::string> args = {"-t", "-o" + log, "-c" + cfg, buf};

  auto r = testutil::RunVeska(args, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::string first = testutil::ReadFile(log);

  const std::string sep = kSeparatorLine;
  // The header block is matched as a pattern because the date varies; the dots of the expected
  // banner are escaped so that they match only dots.
  std::regex head("^" + sep +
                  "Protokolldatei: " + log + " geoeffnet\n"
                  "Datum: [0-3][0-9]\\.[01][0-9]\\.[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n" +
                  std::regex_replace(testutil::ExpectedBanner(), std::regex("\\."), "\\.") + "\n" +
                  sep);
  EXPECT_TRUE(std::regex_search(first, head)) << first;
  // Each argument is logged with its index, and the separator line follows the last one.
  const std::string argLines = "scan_args. Arg[1]:<-t>\n"
                               "scan_args. Arg[2]:<-o" + log + ">\n"
                               "scan_args. Arg[3]:<-c" + cfg + ">\n"
                               "scan_args. Arg[4]:<" + buf + ">\n" + sep;
  EXPECT_NE(first.find(argLines), std::string::npos) << first;
  EXPECT_NE(first.find("--- DestParms ---\n"
                       "flags       : <1> ARG_TEST \n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("dupereorg   : <30>\n"), std::string::npos);
  EXPECT_NE(first.find("stflags     : <2> TRC_TSTSPAMMSG \n"), std::string::npos);
  EXPECT_NE(first.find("Der Puffer <" + buf + "> existiert nicht\n"), std::string::npos);
  EXPECT_TRUE(first.ends_with("returning with rc: Error(1)\n")) << first;

  // A second identical run must leave the first part untouched and add one more part, so each
  // per-run line is counted twice.
  r = testutil::RunVeska(args, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  const std::string both = testutil::ReadFile(log);
  EXPECT_TRUE(both.starts_with(first));
  EXPECT_EQ(Count(both, "Protokolldatei: "), 2u);
  EXPECT_EQ(Count(both, "returning with rc: Error(1)\n"), 2u);
}

TEST(ProgramLog, OptionBehindABufferNameStillNamesTheLog) {
  testutil::TempDir dir;
  std::string log = dir.file("spaet.log");
  // The -o behind the buffer name is taken as a second buffer name, yet the log is still written
  // at that path, as the check below shows.
  auto r = testutil::RunVeska({dir.file("p.zer"), "-o" + log}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  std::string text = testutil::ReadFile(log);
  // The option is a buffer name for the command line itself.
  EXPECT_NE(text.find("Der Puffer <-o" + log + "> existiert nicht\n"), std::string::npos) << text;
}

TEST(ProgramLog, NameFromConfigurationFile) {
  testutil::TempDir dir;
  std::string log = dir.file("aus-cfg.log");
  std::string cfg = dir.file("veska.cfg");
  testutil::WriteFile(cfg, "LOGFILE = " + log + "\n");
  // Only the log header is checked here, so the exit code of this run is not.
  auto r = testutil::RunVeska({"-c" + cfg, "-x", "-dnix.db"}, dir.path());
  std::string text = testutil::ReadFile(log);
  EXPECT_NE(text.find("Protokolldatei: " + log + " geoeffnet\n"), std::string::npos);

  // -o wins over the configuration file.
  std::string other = dir.file("option.log");
  r = testutil::RunVeska({"-c" + cfg, "-o" + other, dir.file("p.zer")}, dir.path());
  EXPECT_NE(testutil::ReadFile(other).find("Protokolldatei: " + other), std::string::npos);
}

TEST(ProgramLog, UnreadableConfigurationEndsBeforeTheLog) {
  testutil::TempDir dir;
  std::string cfg = dir.file("fehlt.cfg");
  auto r = testutil::RunVeska({"-c" + cfg, "-t", "p"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  // The configuration error is the last thing on stderr, so the run stops before any log is
  // opened.
  EXPECT_TRUE(r.err.ends_with("Fehler beim Lesen der Konfigurationsdatei:<" + cfg + ">\n")) << r.err;
}

TEST(ProgramLog, UnopenableLogEndsTheRun) {
  testutil::TempDir dir;
  // A directory given as -o cannot be opened as the log, and the run ends with exit code 1.
  auto r = testutil::RunVeska({"-o" + dir.path(), "-t", "p"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("Protokolldatei konnte nicht geoeffnet werden\n")) << r.err;
}

// Without -o the log lies beside the program; when that cannot be opened
// it goes to the current directory.
class DefaultLog : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directory(m_bin);
    fs::create_directory(m_work);
    // The program is copied into a bin folder of its own, so the default log beside it lands in a
    // directory the test controls.
    fs::copy_file(VESKA_EXE, m_bin + "/veska");
    fs::permissions(m_bin + "/veska", fs::perms::owner_all);
  }
  // Runs the copied program without arguments.
  int Run() {
    // All output is discarded and only the exit code and the log files are checked; a status not
    // from a normal exit gives -1.
    std::string cmd = "cd '" + m_work + "' && '" + m_bin + "/veska' >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  testutil::TempDir m_dir;
  std::string m_bin = m_dir.file("bin");
  std::string m_work = m_dir.file("work");
};

TEST_F(DefaultLog, BesideTheProgram) {
  EXPECT_EQ(Run(), 1);
  std::string text = testutil::ReadFile(m_bin + "/veska.log");
  EXPECT_NE(text.find("Protokolldatei: " + m_bin + "/veska.log geoeffnet\n"), std::string::npos);
  EXPECT_FALSE(testutil::FileExists(m_work + "/veska.log"));
}

TEST_F(DefaultLog, FallsBackToTheCurrentDirectory) {
  ASSERT_EQ(mkdir((m_bin + "/veska.log").c_str(), 0755), 0);  // cannot be opened as a file
  EXPECT_EQ(Run(), 1);
  std::string text = testutil::ReadFile(m_work + "/veska.log");
  // In the fallback the log is named by the relative path it was opened with.
  EXPECT_NE(text.find("Protokolldatei: veska.log geoeffnet\n"), std::string::npos);
}

// An installed program lies in a folder its user may not write.  The
// fallback is said once per run, on stdout and in the log; when the dump
// goes to stdout, the line goes to stderr so that the dump stays clean.
// Root may write everywhere, so as root the program runs as "nobody".
TEST_F(DefaultLog, ReadOnlyProgramFolderIsAnnouncedOnce) {
  const bool root = geteuid() == 0;
  // As root the program is run through runuser as nobody; without runuser or that user the test is
  // skipped.
  if (root && std::system("command -v runuser >/dev/null && id nobody >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "als root ohne runuser oder Benutzer nobody ist jeder Ordner beschreibbar";
  const std::string as = root ? "runuser -u nobody -- " : "";
  // A database to dump, made before the folders are closed.
  const std::string body = "Hallo Welt!\r\n";
  testutil::WriteFile(m_work + "/p.zer", "EMP: point@box.zer\r\nMID: 1@box.zer\r\nLEN: " +
                                             std::to_string(body.size()) + "\r\n\r\n" + body);
  // The -g run fills spam.db from p.zer and logs to reg.log, so no veska.log exists before the
  // runs under test.
  ASSERT_EQ(testutil::RunVeska({"-g", "-dspam.db", "-oreg.log", "p.zer"}, m_work).exitCode, 0);
  // The temp root becomes readable by others, the bin folder read-only, the program executable by
  // all, and the work folder and database writable by all, so the program can run there but cannot
  // write beside itself.
  ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(m_bin.c_str(), 0555), 0);
  ASSERT_EQ(chmod((m_bin + "/veska").c_str(), 0755), 0);
  ASSERT_EQ(chmod(m_work.c_str(), 0777), 0);
  ASSERT_EQ(chmod((m_work + "/spam.db").c_str(), 0666), 0);

  // Output goes to files beside the work folder, written by this process.
  auto run = [&](const std::string& args, std::string& out, std::string& err) {
    const std::string cmd = "cd '" + m_work + "' && " + as + "'" + m_bin + "/veska' " + args +
                            " >'" + m_dir.file("out") + "' 2>'" + m_dir.file("err") + "'";
    int rc = std::system(cmd.c_str());
    out = testutil::ReadFile(m_dir.file("out"));
    err = testutil::ReadFile(m_dir.file("err"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  const std::string notice = "Protokolldatei " + m_bin +
                             "/veska.log kann nicht geoeffnet werden, Protokoll geht nach "
                             "./veska.log\n";
  std::string out, err;
  // With no dump, the first run announces the fallback on stdout only.
  EXPECT_EQ(run("-t fehlt.zer", out, err), 1);
  EXPECT_EQ(out, notice);
  EXPECT_EQ(err.find("Protokolldatei"), std::string::npos) << err;

  // With the dump on stdout, the notice moves to stderr and appears there exactly once.
  EXPECT_EQ(run("-x -dspam.db", out, err), 0) << err;
  EXPECT_TRUE(out.starts_with("--- Dump table goodwords ----\n")) << out;
  EXPECT_EQ(out.find("Protokolldatei"), std::string::npos);
  EXPECT_EQ(Count(err, notice), 1u) << err;

  // No log was made beside the program, and the work log holds the notice from both runs.
  EXPECT_FALSE(testutil::FileExists(m_bin + "/veska.log"));
  EXPECT_EQ(Count(testutil::ReadFile(m_work + "/veska.log"), notice), 2u);
}

}  // namespace
