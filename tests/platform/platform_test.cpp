#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/testutil.h"

TEST(Platform, StatTellsFilesFromDirectories) {
  testutil::TempDir d;
  testutil::WriteFile(d.file("a"), "12345");
  plat::FileStatus st;
  ASSERT_TRUE(plat::Stat(d.file("a").c_str(), st));
  EXPECT_FALSE(st.isDir);
  EXPECT_EQ(st.size, 5);
  ASSERT_TRUE(plat::Stat(d.path().c_str(), st));
  EXPECT_TRUE(st.isDir);
  EXPECT_FALSE(plat::Stat(d.file("missing").c_str(), st));
}

TEST(Platform, ExclusiveCreateNeverOverwrites) {
  testutil::TempDir d;
  testutil::WriteFile(d.file("x"), "keep");
  EXPECT_EQ(plat::CreateExclusive(d.file("x").c_str(), "wb"), nullptr);
  EXPECT_EQ(testutil::ReadFile(d.file("x")), "keep");
  FILE* f = plat::CreateExclusive(d.file("y").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST(Platform, ExecutablePathIsAbsolute) {
  std::string p = plat::ExecutablePath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
}

// The first interrupt of a kind only sets the flag; a second one of the same
// kind ends the process with the default action.  Run in a child so the
// test process itself is never hit.
class InterruptTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptTest, FirstSignalSetsFlagSecondEndsProcess) {
  const int sig = GetParam();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::atomic<int32_t> flag{0};
    plat::InstallInterruptHandlers(&flag);
    raise(sig);
    if (flag.load() != 1) _exit(10);
    // The other kind is still caught: it must not end the process.
    raise(sig == SIGINT ? SIGTERM : SIGINT);
    raise(sig);
    _exit(11);  // not reached: the second signal of the kind ends us
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), sig);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, InterruptTest, ::testing::Values(SIGINT, SIGTERM));

// Only a regular file opens as a buffer, and the open never waits: a pipe
// without a writer would block a plain open for reading.
TEST(Platform, OpenRegularForReading) {
  testutil::TempDir d;
  testutil::WriteFile(d.file("a"), "inhalt");
  ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    bool opens;
    bool notRegular;
    int err;
  } cases[] = {
      {d.file("a"), true, false, 0},
      {d.file("fifo"), false, true, EINVAL},
      {"/dev/null", false, true, EINVAL},
      {d.path(), false, true, EINVAL},
      {d.file("missing"), false, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool notRegular = !c.notRegular;
    errno = 0;
    FILE* f = plat::OpenRegularForReading(c.path.c_str(), notRegular);
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(notRegular, c.notRegular);
    if (f) {
      char buf[16] = {};
      EXPECT_EQ(fread(buf, 1, sizeof buf, f), 6u);
      EXPECT_STREQ(buf, "inhalt");
      fclose(f);
    } else {
      EXPECT_EQ(errno, c.err);
    }
  }
}

TEST(Platform, ResolveLinkFollowsTheWholeChain) {
  testutil::TempDir d;
  testutil::WriteFile(d.file("real"), "x");
  ASSERT_EQ(symlink("real", d.file("one").c_str()), 0);
  ASSERT_EQ(symlink(d.file("one").c_str(), d.file("two").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", d.file("dangling").c_str()), 0);
  char* realDir = realpath(d.path().c_str(), nullptr);
  const std::string real = std::string(realDir) + "/real";
  free(realDir);
  struct Case {
    std::string path;
    bool ok;
    std::string out;
  } cases[] = {
      {d.file("real"), true, d.file("real")},  // no link: the name as given
      {d.file("one"), true, real},
      {d.file("two"), true, real},
      {d.file("dangling"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out;
    EXPECT_EQ(plat::ResolveLink(c.path.c_str(), out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// Taking bytes straight from the stream's buffer gives what getc would,
// across refills of the buffer and after an ungetc.
TEST(Platform, BufferedInputReadsAsGetcWould) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>(i % 251);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::rewind(f);
  std::string got;
  size_t nextUnget = 1000;
  for (;;) {
    const char* data = nullptr;
    const size_t held = plat::BufferedInput(f, &data);
    if (held > 0) {
      const size_t take = std::min<size_t>(held, 37);
      got.append(data, take);
      plat::SkipBufferedInput(f, take);
    } else {
      const int c = std::getc(f);
      if (c == EOF) break;
      got.push_back(static_cast<char>(c));
    }
    if (got.size() >= nextUnget) {
      // Give the last byte back: the next read must return it first.
      nextUnget += 1000;
      ASSERT_NE(std::ungetc(static_cast<unsigned char>(got.back()), f), EOF);
      got.pop_back();
    }
  }
  std::fclose(f);
  EXPECT_EQ(got, text);
}
