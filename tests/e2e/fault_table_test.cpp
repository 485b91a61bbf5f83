// Nothing is lost, whatever is handed to the program as a buffer.  Each row
// sets up a buffer (or something that is not one), runs the real
// executable and checks the exit code, the message, what the buffer holds
// afterwards and that the database is sound.  A last test kills filter runs
// at random moments.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "support/e2e_util.h"

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

#if defined(__SANITIZE_ADDRESS__)
#define VESKA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VESKA_SANITIZED 1
#endif
#endif

namespace {

constexpr uid_t kNobody = 65534;

const char* kSpamBody = "Viagra Casino Bonus Jackpot Gewinn Lottery Winner Replica Rolex\r\n";

std::string Spam(int i) {
  return e2e::Mail("ute@box.zer", "offer@pharma.biz", "Hallo " + std::to_string(i),
                   "x" + std::to_string(i) + "@pharma.biz", kSpamBody);
}

std::string News(int i) {
  return e2e::Msg({{"EMP", "/T-NETZ/TEST"}, {"ABS", "heinz@dorf.zer"}, {"BET", "Frage"},
                   {"EDA", "20050327120000W+01"}, {"MID", "n" + std::to_string(i) + "@dorf.zer"}},
                  "Hat jemand eine Antwort?\r\n");
}

std::string SomeSpam() { return Spam(1) + Spam(2) + Spam(3); }

// A header cut off by the end of the file, as an interrupted poll leaves it.
const std::string kCutHeader = "EMP: ute@box.zer\r\nMID: halb@dorf.zer\r\nBET: Hal";

// The messages as the program writes them back (a blank behind each colon).
std::string Serialize(const std::vector<e2e::ZMsg>& msgs) {
  std::string s;
  for (const auto& m : msgs) {
    for (const auto& h : m.headers) s += h.first + ": " + h.second + "\r\n";
    s += "\r\n" + m.body;
  }
  return s;
}

// Whether `after` is the complete filtered form of `before`: whole messages
// only, the same message ids in the same order, every spam marked.
testing::AssertionResult IsFiltered(const std::string& before, const std::string& after) {
  auto in = e2e::Parse(before);
  auto out = e2e::Parse(after);
  if (Serialize(out) != after) return testing::AssertionFailure() << "not whole messages";
  if (in.size() != out.size())
    return testing::AssertionFailure() << in.size() << " messages became " << out.size();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].Get("MID") != out[i].Get("MID"))
      return testing::AssertionFailure() << "message " << i << " is " << out[i].Get("MID");
    if (out[i].Get("MID")[0] == 'x' && !out[i].Has("X-VESKA-SPAMICITY"))
      return testing::AssertionFailure() << out[i].Get("MID") << " not marked";
  }
  return testing::AssertionSuccess();
}

// "ok good=G bad=B" for a sound database with its message counts, read
// through the program's own database layer.
std::string DbState(const std::string& path) {
  e2e::Db db(path, true);
  if (!db.ok()) return "open: " + db.OpenError();
  const struct {
    const char* label;
    const char* sql;
  } parts[] = {{"", "PRAGMA integrity_check;"},
               {" good=", "SELECT anzahl FROM goodmsgscnt;"},
               {" bad=", "SELECT anzahl FROM badmsgscnt;"}};
  std::string state;
  for (const auto& p : parts) {
    const std::string v = db.Text(p.sql);
    if (v.rfind(std::string(p.sql) + ": ", 0) == 0) return v;  // the query failed
    state += p.label + v;
  }
  return state;
}

struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

FileId IdOf(const std::string& path, bool follow = true) {
  struct stat st;
  FileId id;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.mode = st.st_mode;
  id.uid = st.st_uid;
  id.gid = st.st_gid;
  return id;
}

// What the buffer must hold after the run.
enum class Kept {
  kUnchanged,  // the same file, not written
  kFiltered,   // the complete filtered result
  kPrefix,     // its bytes as before, with something appended (a log)
  kNotAFile,   // nothing to compare (a pipe, a device)
};

struct Row {
  const char* name{};
  std::function<void(const TempDir&)> setup{};  // writes the buffer and what else it needs
  std::vector<std::string> args{};              // options and buffer names
  int exitCode{};
  std::string err{};  // expected in stderr
  Kept kept{};
  std::string log{};             // expected in the log, if anything
  std::string buffer = "p.zer";  // the file the checks look at, under the directory
  const char* cwd = "";          // working directory under the scratch directory
  void (*preExec)() = nullptr;
  // Runs a copy of the program from the scratch directory: another user
  // may not be able to enter the directories that hold the build.
  bool programCopy = false;
  std::function<void(const TempDir&)> extra{};  // further checks
};

// Files above this size are compared by identity, size and time only.
constexpr off_t kCompareBytesBelow = 1 << 20;

void Buffer(const TempDir& d, const std::string& bytes) { WriteFile(d.file("p.zer"), bytes); }

// The child may use at most 64 MB of address space.
void LimitAddressSpace() {
  struct rlimit rl = {64u << 20, 64u << 20};
  setrlimit(RLIMIT_AS, &rl);
}

// The child runs as the unprivileged user.
void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
}

class FaultTable : public e2e::TrainedDbTest {
 protected:
  void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      TempDir d;
      const std::string work = *row.cwd ? d.file(row.cwd) : d.path();
      mkdir(work.c_str(), 0755);
      WriteFile(work + "/spam.db", ReadFile(s_trained->file("spam.db")));
      row.setup(d);
      const std::string buf = d.file(row.buffer);
      const FileId before = IdOf(buf);
      const bool small = S_ISREG(before.mode) && before.size < kCompareBytesBelow;
      const std::string bytes = small ? ReadFile(buf) : "";

      std::string exe = VESKA_EXE;
      if (row.programCopy) {
        exe = d.file("veska");
        WriteFile(exe, ReadFile(VESKA_EXE));
        chmod(exe.c_str(), 0755);
      }
      auto r = e2e::RunOnDb(work, row.args, {"TMP=" + work}, row.preExec, exe);

      EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
      if (!row.log.empty()) {
        EXPECT_NE(ReadFile(work + "/veska.log").find(row.log), std::string::npos);
      }
      const FileId after = IdOf(buf);
      switch (row.kept) {
        case Kept::kUnchanged:
          EXPECT_TRUE(after.ino == before.ino && after.size == before.size &&
                      after.mtime.tv_sec == before.mtime.tv_sec &&
                      after.mtime.tv_nsec == before.mtime.tv_nsec);
          if (small) {
            EXPECT_EQ(ReadFile(buf), bytes);
          }
          break;
        case Kept::kFiltered:
          EXPECT_TRUE(IsFiltered(bytes, ReadFile(buf)));
          break;
        case Kept::kPrefix:
          EXPECT_EQ(ReadFile(buf).substr(0, bytes.size()), bytes);
          break;
        case Kept::kNotAFile:
          EXPECT_EQ(after.mode, before.mode);
          break;
      }
      const std::string state = DbState(work + "/spam.db");
      if (row.exitCode == 0) {
        EXPECT_EQ(state.substr(0, 3), "ok ") << state;
      } else {
        EXPECT_EQ(state, "ok good=5 bad=5");  // nothing of the buffer stays
      }
      if (row.extra) row.extra(d);
    }
  }
};

TEST_F(FaultTable, NothingIsLost) {
  const std::string cutOfs = "Unerwartetes Dateiende im Header at " +
                             [] {
                               char hex[16];
                               snprintf(hex, sizeof hex, "%zX", SomeSpam().size());
                               return std::string(hex);
                             }();
  std::string binary;
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i * 7 % 256);

  RunRows({
      {.name = "text file",
       .setup = [](const TempDir& d) { Buffer(d, "Dies ist nur ein Text.\nZweite Zeile.\n"); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "fehlerhafte Headerzeile: <Dies ist nur ein Text.\n> at 0\n",
       .kept = Kept::kUnchanged,
       .log = "Unerwartetes Dateiende im Header at 0\n"},
      {.name = "binary file",
       .setup = [&](const TempDir& d) { Buffer(d, binary); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "Es ist ein Fehler aufgetreten, siehe Logdatei\nRolling Back last 'Puffer'\n",
       .kept = Kept::kUnchanged},
      {.name = "header cut by the end of the file, filtering",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam() + kCutHeader); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "Es ist ein Fehler aufgetreten, siehe Logdatei\nRolling Back last 'Puffer'\n",
       .kept = Kept::kUnchanged,
       .log = cutOfs},
      {.name = "header cut by the end of the file, registering",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam() + kCutHeader); },
       .args = {"-b", "p.zer"},
       .exitCode = 1,
       .err = "Rolling Back last 'Puffer'\n",
       .kept = Kept::kUnchanged,
       .log = cutOfs},
      {.name = "header cut by the end of the file, autolearn",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam() + kCutHeader); },
       .args = {"-a", "p.zer"},
       .exitCode = 1,
       .err = "Rolling Back last 'Puffer'\n",
       .kept = Kept::kUnchanged,
       .log = cutOfs},
      {.name = "end-of-file mark behind the last message",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam() + "\x1A"); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 0,
       .kept = Kept::kFiltered},
      {.name = "end-of-file mark only",
       .setup = [](const TempDir& d) { Buffer(d, "\x1A"); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 0,
       .kept = Kept::kUnchanged},
      {.name = "empty buffer",
       .setup = [](const TempDir& d) { Buffer(d, ""); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 0,
       .kept = Kept::kUnchanged},
      {.name = "named pipe",
       .setup = [](const TempDir& d) { mkfifo(d.file("p.zer").c_str(), 0644); },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "\tDer Puffer <p.zer> ist keine regulaere Datei\n",
       .kept = Kept::kNotAFile},
      {.name = "device",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam()); },
       .args = {"-t", "-u", "p.zer", "/dev/zero"},
       .exitCode = 1,
       .err = "\tDer Puffer </dev/zero> ist keine regulaere Datei\n",
       .kept = Kept::kUnchanged},
      {.name = "buffer is the spam file",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam()); },
       .args = {"-t", "-u", "-sp.zer", "p.zer"},
       .exitCode = 1,
       .err = "\tDer Puffer <p.zer> ist zugleich die Spamdatei <p.zer>\n",
       .kept = Kept::kUnchanged},
      {.name = "buffer is the spam separation file",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam()); },
       .args = {"-t", "-u", "-wp.zer", "p.zer"},
       .exitCode = 1,
       .err = "\tDer Puffer <p.zer> ist zugleich die Spam-Ausgabedatei <p.zer>\n",
       .kept = Kept::kUnchanged},
      {.name = "buffer is the duplicate file",
       .setup =
           [](const TempDir& d) {
             Buffer(d, SomeSpam());
             WriteFile(d.file("veska.cfg"), "DUPEFILE=p.zer\n");
           },
       .args = {"-cveska.cfg", "-t", "-u", "-f", "p.zer"},
       .exitCode = 1,
       .err = "\tDer Puffer <p.zer> ist zugleich die Dupedatei <p.zer>\n",
       .kept = Kept::kUnchanged},
      {.name = "buffer is the SQL trace",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam()); },
       .args = {"-t", "-u", "-lp.zer", "p.zer"},
       .exitCode = 1,
       .err = "\tDer Puffer <p.zer> ist zugleich die Sql-Protokolldatei <p.zer>\n",
       .kept = Kept::kUnchanged},
      {.name = "buffer is the database",
       .setup = [](const TempDir&) {},
       .args = {"-t", "-u", "spam.db"},
       .exitCode = 1,
       .err = "\tDer Puffer <spam.db> ist zugleich die Spamdatenbank <spam.db>\n",
       .kept = Kept::kUnchanged,
       .buffer = "spam.db"},
      {.name = "buffer is a second name of the log",
       .setup =
           [](const TempDir& d) {
             Buffer(d, SomeSpam());
             link(d.file("p.zer").c_str(), d.file("veska.log").c_str());
           },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "\tDer Puffer <p.zer> ist zugleich die Protokolldatei <veska.log>\n",
       .kept = Kept::kPrefix},
      {.name = "the same buffer twice",
       .setup = [](const TempDir& d) { Buffer(d, SomeSpam() + News(1)); },
       .args = {"-t", "-u", "p.zer", "p.zer"},
       .exitCode = 0,
       .kept = Kept::kFiltered},
      {.name = "buffer named through a link",
       .setup =
           [](const TempDir& d) {
             mkdir(d.file("spool").c_str(), 0755);
             WriteFile(d.file("spool/p.zer"), SomeSpam());
             symlink("spool/p.zer", d.file("link.zer").c_str());
           },
       .args = {"-t", "-u", "link.zer"},
       .exitCode = 0,
       .kept = Kept::kFiltered,
       .buffer = "spool/p.zer",
       .extra =
           [](const TempDir& d) {
             char target[64] = {};
             EXPECT_EQ(readlink(d.file("link.zer").c_str(), target, sizeof target - 1), 11);
             EXPECT_STREQ(target, "spool/p.zer");
           }},
  });
}

// Owners and directories need a second user; the tests run as root and
// start the program as that user where the case asks for it.
TEST_F(FaultTable, AnotherUsersBuffersAndDirectories) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act for a second user";
  RunRows({
      {.name = "buffer of another user",
       .setup =
           [](const TempDir& d) {
             Buffer(d, SomeSpam());
             chown(d.file("p.zer").c_str(), kNobody, kNobody);
             chmod(d.file("p.zer").c_str(), 0600);
           },
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 0,
       .kept = Kept::kFiltered,
       .extra =
           [](const TempDir& d) {
             FileId id = IdOf(d.file("p.zer"));
             EXPECT_EQ(id.uid, kNobody);
             EXPECT_EQ(id.gid, kNobody);
             EXPECT_EQ(id.mode & 07777, 0600u);
           }},
      {.name = "buffer in a directory the user cannot write",
       .setup =
           [](const TempDir& d) {
             chmod(d.path().c_str(), 0755);
             chown(d.file("work").c_str(), kNobody, kNobody);
             chown(d.file("work/spam.db").c_str(), kNobody, kNobody);
             mkdir(d.file("spool").c_str(), 0755);
             WriteFile(d.file("spool/p.zer"), SomeSpam());
             chown(d.file("spool/p.zer").c_str(), kNobody, kNobody);
           },
       .args = {"-t", "-u", "../spool/p.zer"},
       .exitCode = 1,
       .err = "Fehler beim Verschieben des temporaeren Puffers: ",
       .kept = Kept::kUnchanged,
       .buffer = "spool/p.zer",
       .cwd = "work",
       .preExec = BecomeNobody,
       .programCopy = true},
  });
}

// A buffer's work that runs out of memory ends like a damaged buffer.  The
// files are sparse: they take no room on disk.
TEST_F(FaultTable, OutOfMemory) {
#ifdef VESKA_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  auto sparse = [](const std::string& head) {
    return [head](const TempDir& d) {
      WriteFile(d.file("p.zer"), head);
      truncate(d.file("p.zer").c_str(), 100 << 20);
    };
  };
  RunRows({
      {.name = "header line larger than the memory",
       .setup = sparse(Spam(1) + "EMP: ute@box.zer\r\nX-Pad: "),
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "Nicht genug Speicher fuer den Puffer <p.zer>\nRolling Back last 'Puffer'\n",
       .kept = Kept::kUnchanged,
       .preExec = LimitAddressSpace},
      {.name = "body larger than the memory",
       .setup = sparse(Spam(1) + "EMP: ute@box.zer\r\nLEN: 90000000\r\n\r\n"),
       .args = {"-t", "-u", "p.zer"},
       .exitCode = 1,
       .err = "Es ist ein Fehler aufgetreten, siehe Logdatei\nRolling Back last 'Puffer'\n",
       .kept = Kept::kUnchanged,
       .log = "Kein Speicher fuer einen Nachrichtenkoerper von 90000000 Bytes at ",
       .preExec = LimitAddressSpace},
  });
}

// kill -9 at random moments of a filter run: the buffer is the original or
// the complete result, the database is sound, and the next run works.
TEST_F(FaultTable, KilledFilterRunsLoseNothing) {
  std::string original;
  for (int i = 0; i < 2000; ++i) original += i % 2 ? Spam(i) : News(i);
  const std::vector<std::string> args = {"-t", "-u", "-f", "p.zer"};

  // The uninterrupted run gives the result and the span to kill in.
  TempDir ref;
  WriteFile(ref.file("spam.db"), ReadFile(s_trained->file("spam.db")));
  WriteFile(ref.file("p.zer"), original);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(e2e::RunOnDb(ref.path(), args, {"TMP=" + ref.path()}).exitCode, 0);
  const auto span = std::chrono::steady_clock::now() - t0;
  const std::string result = ReadFile(ref.file("p.zer"));
  ASSERT_TRUE(IsFiltered(original, result));

  std::mt19937 rng(20050327);
  std::uniform_int_distribution<long> at(0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  for (int k = 0; k < 6; ++k) {
    const long us = at(rng);
    SCOPED_TRACE("killed after " + std::to_string(us) + " us");
    TempDir d;
    WriteFile(d.file("spam.db"), ReadFile(s_trained->file("spam.db")));
    WriteFile(d.file("p.zer"), original);
    int out = open("/dev/null", O_WRONLY);
    std::vector<std::string> full = {"-dspam.db", "-oveska.log"};
    full.insert(full.end(), args.begin(), args.end());
    pid_t pid = testutil::SpawnVeska(full, d.path(), {"TMP=" + d.path()}, out, out);
    close(out);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    const std::string after = ReadFile(d.file("p.zer"));
    const bool untouched = after == original;
    EXPECT_TRUE(untouched || after == result);
    EXPECT_EQ(DbState(d.file("spam.db")).substr(0, 3), "ok ");
    auto again = e2e::RunOnDb(d.path(), args, {"TMP=" + d.path()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // A buffer the killed run had not replaced now gets the same result.
    if (untouched) {
      EXPECT_EQ(ReadFile(d.file("p.zer")), result);
    }
  }
}

}  // namespace
