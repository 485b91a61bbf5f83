// Temporary directory, temporary buffer names and buffer replacement.
#include "base/tmpbuf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/log.h"
#include "support/scratchlog.h"
#include "support/testutil.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::ScratchLog;
using testutil::TempDir;
using testutil::WriteFile;

namespace {

// Keeps only the permission and special bits (07777), or gives 0 when stat fails, so a missing
// file never matches an expected mode such as 0600.
mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets or clears an environment variable for one test; restores it after.
class EnvVar {
 public:
  // The old value is remembered before overwriting; a null value unsets the variable, which is how
  // a case says "unset".
  EnvVar(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    Set(value);
  }
  // Puts back the old value, or unsets again when there was none, so every test sees the
  // environment it started with.
  ~EnvVar() { Set(m_had ? m_old.c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value) {
      setenv(m_name.c_str(), value, 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  std::string m_name;
  std::string m_old;
  // Kept apart from m_old because a variable set to an empty string differs from an unset one;
  // without it an empty original would be unset on restore.
  bool m_had = false;
};

// Three distinct directories, so the expected path shows which of the three variables was taken.
TEST(GetTempDirTest, ChoosesAnExistingDirectory) {
  TempDir tmp;
  TempDir temp;
  TempDir tmpdir;
  const std::string missing = tmp.file("gibt-es-nicht");
  const std::string aFile = tmp.file("datei");
  const std::string withSlash = tmp.path() + "/";
  WriteFile(aFile, "x");
  // TMP, then TEMP, then TMPDIR: the first one that is set decides, even
  // when its path is empty or unusable.
  struct Case {
    const char* tmpVar;  // nullptr: unset
    const char* tempVar;
    const char* tmpdirVar;
    // The result always ends in exactly one slash: a value already ending in '/' is not doubled,
    // and every rejected or absent choice gives "./".
    std::string expected;
  } cases[] = {
      {tmp.path().c_str(), temp.path().c_str(), nullptr, tmp.path() + "/"},
      {withSlash.c_str(), nullptr, nullptr, tmp.path() + "/"},
      {nullptr, temp.path().c_str(), nullptr, temp.path() + "/"},
      {missing.c_str(), temp.path().c_str(), nullptr, "./"},
      {"", temp.path().c_str(), nullptr, "./"},
      {aFile.c_str(), nullptr, nullptr, "./"},
      {nullptr, nullptr, nullptr, "./"},
      {nullptr, nullptr, tmpdir.path().c_str(), tmpdir.path() + "/"},
      {tmp.path().c_str(), nullptr, tmpdir.path().c_str(), tmp.path() + "/"},
      {nullptr, temp.path().c_str(), tmpdir.path().c_str(), temp.path() + "/"},
      {"", nullptr, tmpdir.path().c_str(), "./"},
      {missing.c_str(), nullptr, tmpdir.path().c_str(), "./"},
      {nullptr, nullptr, "", "./"},
      {nullptr, nullptr, missing.c_str(), "./"},
      {nullptr, nullptr, aFile.c_str(), "./"},
  };
  // The three EnvVar objects die at the end of each iteration, so no case's settings leak into the
  // next one.
  for (const Case& c : cases) {
    EnvVar t1("TMP", c.tmpVar);
    EnvVar t2("TEMP", c.tempVar);
    EnvVar t3("TMPDIR", c.tmpdirVar);
    std::string path;
    GetTempDir(path);
    // The message prints the three values, or "(unset)", so a failing row can be found in the
    // table.
    EXPECT_EQ(path, c.expected) << (c.tmpVar ? c.tmpVar : "(unset)") << " "
                                << (c.tempVar ? c.tempVar : "(unset)") << " "
                                << (c.tmpdirVar ? c.tmpdirVar : "(unset)");
  }
}

// The choice goes to the log only: stdout and stderr must stay empty, while the log holds the path
// in angle brackets with its trailing slash.
TEST(GetTempDirTest, LogsTheChoice) {
  TempDir dir;
  ScratchLog log;
  EnvVar t1("TMP", dir.path().c_str());
  std::string path;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  GetTempDir(path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(log.Text().find("TempPath: <" + dir.path() + "/>\n"), std::string::npos);
}

// Names are tried in order from AAA upward, and one that already exists is passed over.
TEST(GetTmpFilenameTest, ReservesTheNextFreeName) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  // Someone else's file of the first name is neither reused nor touched.
  WriteFile(d + "~VESKAAA.TMP", "fremd");
  std::string name;
  ASSERT_TRUE(GetTmpFilename(d, name));
  EXPECT_EQ(name, d + "~VESKAAB.TMP");
  // The file is created, not merely named; that is what makes the next call pick another name.
  EXPECT_TRUE(FileExists(name));
  // Filtered mail is not for other users' eyes while it lies there.
  EXPECT_EQ(Mode(name), 0600u);
  EXPECT_EQ(ReadFile(d + "~VESKAAA.TMP"), "fremd");
  // The name is reserved at once: the next call takes another.
  ASSERT_TRUE(GetTmpFilename(d, name));
  EXPECT_EQ(name, d + "~VESKAAC.TMP");

  // The third letter changes fastest.
  for (char c = 'D'; c <= 'Z'; ++c) WriteFile(d + "~VESKAA" + c + ".TMP", "");
  ASSERT_TRUE(GetTmpFilename(d, name));
  EXPECT_EQ(name, d + "~VESKABA.TMP");
}

// A directory that does not exist gives false, with the message on stderr and in the log; the
// content of name is not checked.
TEST(GetTmpFilenameTest, FailsWhenNoNameCanBeHad) {
  TempDir dir;
  ScratchLog log;
  const std::string missing = dir.file("fehlt") + "/";
  std::string name;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetTmpFilename(missing, name));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Im Verzeichnis " + missing +
                     ": konnte kein Dateiname fuer eine temporaere Datei ermittelt werden\n"),
            std::string::npos);
  EXPECT_NE(log.Text().find("konnte kein Dateiname"), std::string::npos);
}

// Creating all 26 × 26 × 26 = 17576 names leaves none free; the error line is then the whole of
// stderr, compared exactly.
TEST(GetTmpFilenameTest, AllNamesTaken) {
  TempDir dir;
  const std::string d = dir.path() + "/";
  char buf[64];
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b)
      for (char c = 'A'; c <= 'Z'; ++c) {
        std::snprintf(buf, sizeof buf, "~VESK%c%c%c.TMP", a, b, c);
        std::FILE* f = std::fopen((d + buf).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
      }
  std::string name;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetTmpFilename(d, name));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Im Verzeichnis " + d + ": konnte kein Dateiname fuer eine temporaere Datei ermittelt werden\n");
}

// The old buffer gets mode 0640 first, so the check after the call shows that its mode carries
// over to the result; the log shows the removal before the rename, framed by separator lines.
TEST(ReplaceBufferTest, ResultTakesTheBuffersPlace) {
  TempDir dir;
  ScratchLog log;
  const std::string target = dir.file("PUFFER");
  const std::string source = dir.file("~VESKAAA.TMP");
  WriteFile(target, "alt");
  WriteFile(source, "neu");
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(ReplaceBuffer(target.c_str(), source.c_str()));
  EXPECT_EQ(ReadFile(target), "neu");
  EXPECT_EQ(Mode(target), 0640u);
  EXPECT_FALSE(FileExists(source));
  EXPECT_NE(log.Text().find(std::string(kSeparatorLine) + "file: " + target + " removed\nfile: " + source +
                            " 'rename'ed\n  to: " + target + " \n" + kSeparatorLine),
            std::string::npos);
}

// A buffer named through a link: the file the link names takes the result,
// with its owner, group and mode; the link stays a link.
TEST(ReplaceBufferTest, LinkedBufferKeepsLinkOwnerAndMode) {
  TempDir dir;
  ScratchLog log;
  const std::string real = dir.file("spool/PUFFER");
  const std::string link = dir.file("PUFFER");
  const std::string source = dir.file("~VESKAAA.TMP");
  ASSERT_EQ(mkdir(dir.file("spool").c_str(), 0755), 0);
  WriteFile(real, "alt");
  WriteFile(source, "neu");
  // The link target is relative to the link's own directory, so it resolves to the file in spool.
  ASSERT_EQ(symlink("spool/PUFFER", link.c_str()), 0);
  chmod(real.c_str(), 0604);
  // Only root can give the buffer to another user; the owner is kept then.
  const bool root = geteuid() == 0;
  if (root) {
    // The owner and group are set to fixed numbers that the checks below compare against.
    ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
  }

  ASSERT_TRUE(ReplaceBuffer(link.c_str(), source.c_str()));
  struct stat st;
  // lstat examines the link itself, while the stat further down follows it to the real file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(real), "neu");
  EXPECT_FALSE(FileExists(source));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // Without root, the file stays owned by the test's own effective user and group.
  EXPECT_EQ(st.st_uid, root ? 65534u : geteuid());
  EXPECT_EQ(st.st_gid, root ? 65534u : getegid());
}

TEST(ReplaceBufferTest, FailuresLeaveBothFiles) {
  TempDir dir;
  const std::string target = dir.file("PUFFER");
  const std::string source = dir.file("~VESKAAA.TMP");
  const std::string noSource = dir.file("~VESKZZZ.TMP");
  struct Case {
    const char* what;
    mode_t targetMode;
    // noSource is never created, so in the third case the failure comes from the move and not from
    // the removal.
    const std::string& src;
    std::string errText;
  } cases[] = {
      {"write-protected buffer", 0444, source,
       "Fehler beim Loeschen der Pufferdatei: " + target + "\nFehler: Permission denied\n" +
           "Der gefilterte temporaere Puffer hat den Namen: " + source + "\n"},
      {"no write bit at all", 0000, source, "Fehler beim Loeschen der Pufferdatei: " + target + "\n"},
      {"missing result", 0644, noSource,
       "Fehler beim Verschieben des temporaeren Puffers: " + noSource + " nach " + target +
           "\nFehler: No such file or directory\n"},
  };
  // Each case rewrites both files, and the buffer's mode is reset to 0644 before reading, so even
  // a 0000 buffer can be checked to have kept its old contents.
  for (const Case& c : cases) {
    WriteFile(target, "alt");
    WriteFile(source, "neu");
    chmod(target.c_str(), c.targetMode);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReplaceBuffer(target.c_str(), c.src.c_str())) << c.what;
    std::string err = testing::internal::GetCapturedStderr();
    // The expected text is searched for, not compared, so lines it leaves out, such as the rest
    // after the first line in the 0000 case, are not checked.
    EXPECT_NE(err.find(c.errText), std::string::npos) << c.what << ":\n" << err;
    chmod(target.c_str(), 0644);
    EXPECT_EQ(ReadFile(target), "alt") << c.what;
    EXPECT_EQ(ReadFile(source), "neu") << c.what;
  }
}

// /dev/shm is a memory file system on Linux; a rename from there into /tmp
// fails with EXDEV and must still end with the result in place.
TEST(ReplaceBufferTest, ResultFromAnotherFileSystem) {
  TempDir dir;
  struct stat shm, tmp;
  // Only when the device numbers differ does the rename cross file systems; otherwise the test is
  // skipped.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "/dev/shm is not a separate file system here";
  char tmpl[] = "/dev/shm/veska_test_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string source = tmpl;
  const std::string target = dir.file("PUFFER");
  // A large content checks that the whole file arrives at the buffer, not just a first part.
  const std::string content(200000, 'n');
  WriteFile(target, "alt");
  WriteFile(source, content);
  chmod(target.c_str(), 0604);

  ASSERT_TRUE(ReplaceBuffer(target.c_str(), source.c_str()));
  EXPECT_EQ(ReadFile(target), content);
  EXPECT_EQ(Mode(target), 0604u);
  EXPECT_FALSE(FileExists(source));
  // The intermediate copy beside the buffer is gone.
  EXPECT_FALSE(FileExists(dir.file("~VESKAAA.TMP")));
  // The source lies outside the temporary directory, so it is removed here in case a failed check
  // left it behind.
  std::remove(source.c_str());
}

}  // namespace
