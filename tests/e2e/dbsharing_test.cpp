// Runs that share one database file: a run waits for another program's
// write lock and gives up with a clear message only when its timeout ends;
// a run that only reads neither waits nor blocks; two runs side by side
// both succeed.  A run killed in the middle leaves a sound database, and
// the database of another application is refused untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_util.h"

using testutil::ReadFile;
using testutil::RunResult;
using testutil::WriteFile;

namespace {

// The executable running in the background, its output going to
// <name>.out and <name>.err in `dir`.  Killed if still running when the
// object goes.
class Background {
 public:
  Background(const std::string& dir, const std::string& name, const std::vector<std::string>& args)
      : m_out(dir + "/" + name + ".out"), m_err(dir + "/" + name + ".err") {
    int o = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    m_pid = testutil::SpawnVeska(args, dir, {}, o, e);
    close(o);
    close(e);
  }
  ~Background() {
    if (!m_done) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool Running() {
    if (!m_done && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_done = true;
    return !m_done;
  }
  void Kill() {
    if (Running()) kill(m_pid, SIGKILL);
  }
  // What the run has written to stderr so far.
  std::string Err() const { return ReadFile(m_err); }
  RunResult Wait() {
    if (!m_done) waitpid(m_pid, &m_status, 0);
    m_done = true;
    RunResult r;
    r.exitCode = testutil::ExitCodeOf(m_status);
    r.out = ReadFile(m_out);
    r.err = ReadFile(m_err);
    return r;
  }

 private:
  std::string m_out, m_err;
  pid_t m_pid = -1;
  int m_status = 0;
  bool m_done = false;
};

// Holds the write lock of an existing spam database as a training run
// does: open, "BEGIN IMMEDIATE;" and one write, until Release.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) : m_db(path, true) {
    m_ok = m_db.ok() && m_db.Exec("BEGIN IMMEDIATE;").empty() &&
           m_db.Exec("INSERT INTO goodwords VALUES('HALTER', '7', '20240101');").empty();
  }
  bool ok() const { return m_ok; }
  bool Release(bool commit) { return m_db.Exec(commit ? "COMMIT;" : "ROLLBACK;").empty(); }

 private:
  e2e::Db m_db;
  bool m_ok = false;
};

// A buffer of mails number `first` to `first + n - 1`, good or spam.
std::string Mails(int first, int n, bool spam) {
  std::string buf;
  for (int i = first; i < first + n; ++i) buf += spam ? e2e::BadMail(i) : e2e::GoodMail(i);
  return buf;
}

// Gives a background run the time to reach its database work.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

class DbSharingTest : public e2e::TrainedDbTest {
 protected:
  std::string Db() const { return dir.file("spam.db"); }
  // "-dspam.db -o<log>" before `args`.
  std::vector<std::string> Args(std::vector<std::string> args, const char* log = "veska.log") {
    args.insert(args.begin(), {"-dspam.db", std::string("-o") + log});
    return args;
  }
  std::string Dump() {
    RunResult r = e2e::RunOnDb(dir.path(), {"-x"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

// A run that needs the write lock waits while another program holds it
// and goes on when it is released; both programs' changes are kept.
TEST_F(DbSharingTest, WritingRunWaitsForTheLockAndSucceeds) {
  struct Case {
    std::vector<std::string> options;
    const char* counter;  // message counter the run moves up by one
  } cases[] = {
      {{"-g"}, "goodmsgscnt"},
      {{"-a", "-u"}, "badmsgscnt"},
      {{"-t", "-u", "-f"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    SetUp();
    WriteFile(dir.file("p.zer"), e2e::BadMail(7));
    long long before = c.counter ? e2e::Db(Db()).Int(std::string("SELECT anzahl FROM ") + c.counter) : 0;
    LockHolder holder(Db());
    ASSERT_TRUE(holder.ok());
    std::vector<std::string> options = c.options;
    options.push_back("p.zer");
    Background run(dir.path(), "run", Args(options));
    Pause();
    EXPECT_TRUE(run.Running());  // it cannot finish without the lock
    ASSERT_TRUE(holder.Release(true));
    RunResult r = run.Wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    e2e::Db db(Db());
    EXPECT_EQ(db.Word("goodwords", "HALTER"), 7);
    if (c.counter) {
      EXPECT_EQ(db.Int(std::string("SELECT anzahl FROM ") + c.counter), before + 1);
    }
    if (c.options.size() > 1) {
      EXPECT_NE(ReadFile(dir.file("p.zer")).find("X-VESKA-SPAMICITY: "), std::string::npos);
    }
  }
}

// When the lock outlasts the timeout (DBTIMEOUT seconds) the run gives up
// with a German message: exit 1, buffer and database as they were.
TEST_F(DbSharingTest, RunGivesUpWhenTheLockOutlastsTheTimeout) {
  WriteFile(dir.file("veska.cfg"), "DBTIMEOUT = 1\n");
  WriteFile(dir.file("p.zer"), e2e::BadMail(7));
  const std::string dump = Dump();
  for (const auto& options : std::vector<std::vector<std::string>>{
           {"-g"}, {"-b", "-k"}, {"-a", "-u"}, {"-t", "-u", "-f"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    LockHolder holder(Db());
    ASSERT_TRUE(holder.ok());
    std::vector<std::string> args = Args(options);
    args.insert(args.end(), {"-cveska.cfg", "p.zer"});
    RunResult r = testutil::RunVeska(args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Die Datenbank <spam.db> ist von einem anderen Programm gesperrt, die "
                         "Wartezeit von 1 s ist abgelaufen\nBeginWork failed: database is locked\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir.file("p.zer")), e2e::BadMail(7));
    ASSERT_TRUE(holder.Release(false));
    EXPECT_EQ(Dump(), dump);
  }
  EXPECT_NE(ReadFile(dir.file("veska.log")).find("DBTIMEOUT      : <1>\n"), std::string::npos);
}

// A test run that only reads begins without the write lock: it needs no
// wait (the timeout is 0) while a writer holds the lock, and does not hold
// up the writer's commit.
TEST_F(DbSharingTest, ReadingRunNeitherWaitsNorBlocks) {
  WriteFile(dir.file("veska.cfg"), "DBTIMEOUT = 0\nDUPEREORG = 0\n");
  WriteFile(dir.file("p.zer"), e2e::BadMail(7) + e2e::GoodMail(8));
  LockHolder holder(Db());
  ASSERT_TRUE(holder.ok());
  RunResult r = testutil::RunVeska(Args({"-t", "-u", "-cveska.cfg", "p.zer"}), dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto msgs = e2e::Parse(ReadFile(dir.file("p.zer")));
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_TRUE(msgs[0].Has("X-VESKA-SPAMICITY"));
  EXPECT_FALSE(msgs[1].Has("X-VESKA-SPAMICITY"));
  EXPECT_TRUE(holder.Release(true));
}

// Two runs started together on one database both succeed, and what they
// registered adds up — also when neither finds the file yet.
TEST_F(DbSharingTest, TwoRunsSideBySideBothSucceed) {
  constexpr int kMails = 1500;
  struct Case {
    const char* what;
    bool freshDb;
    std::vector<std::string> first, second;
    long long goodMsgs, badMsgs;  // afterwards
  } cases[] = {
      {"two registrations on a new file", true, {"-g", "a.zer"}, {"-g", "b.zer"}, 2 * kMails, 0},
      {"two registrations", false, {"-g", "a.zer"}, {"-b", "c.zer"}, 5 + kMails, 5 + kMails},
      {"registration and test run", false, {"-b", "c.zer"}, {"-t", "-u", "d.zer"}, 5,
       5 + kMails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.freshDb) std::remove(Db().c_str());
    WriteFile(dir.file("a.zer"), Mails(100, kMails, false));
    WriteFile(dir.file("b.zer"), Mails(100 + kMails, kMails, false));
    WriteFile(dir.file("c.zer"), Mails(100, kMails, true));
    const std::string test = Mails(200 + kMails, kMails, false);
    WriteFile(dir.file("d.zer"), test);
    Background first(dir.path(), "first", Args(c.first, "first.log"));
    Background second(dir.path(), "second", Args(c.second, "second.log"));
    RunResult r1 = first.Wait();
    RunResult r2 = second.Wait();
    EXPECT_EQ(r1.exitCode, 0) << r1.err;
    EXPECT_EQ(r2.exitCode, 0) << r2.err;
    e2e::Db db(Db());
    EXPECT_EQ(db.GoodMsgs(), c.goodMsgs);
    EXPECT_EQ(db.BadMsgs(), c.badMsgs);
    EXPECT_EQ(db.Rows("goodcrc32"), c.goodMsgs);
    EXPECT_EQ(db.Rows("badcrc32"), c.badMsgs);
    if (c.second[0] == "-t") {
      EXPECT_EQ(e2e::Parse(ReadFile(dir.file("d.zer"))).size(), size_t{kMails});
    }
  }
}

// A registration run killed in its second buffer, after the first was
// committed: the file is sound, holds the committed buffers completely and
// nothing of the one in progress, and the next run works on it.
TEST_F(DbSharingTest, KilledRegistrationLeavesASoundDatabase) {
  constexpr int kMails = 2000;
  for (int i = 0; i < 3; ++i)
    WriteFile(dir.file("p" + std::to_string(i) + ".zer"), Mails(100 + i * kMails, kMails, false));
  const std::vector<std::string> buffers = {"p0.zer", "p1.zer", "p2.zer"};
  std::vector<std::string> args = {"-g"};
  args.insert(args.end(), buffers.begin(), buffers.end());
  {
    Background run(dir.path(), "run", Args(args));
    // The second buffer is announced once the first is committed.
    while (run.Running() && run.Err().find("p1.zer     2/3") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.Kill();
    run.Wait();
  }
  {
    e2e::Db db(Db(), true);
    ASSERT_TRUE(db.ok()) << db.OpenError();
    EXPECT_EQ(db.Text("PRAGMA integrity_check;"), "ok");
  }
  {
    e2e::Db db(Db());
    const long long good = db.GoodMsgs();
    EXPECT_EQ((good - 5) % kMails, 0) << good;  // whole buffers only
    EXPECT_GE(good, 5 + kMails);
    EXPECT_EQ(db.Rows("goodcrc32"), good);
  }
  RunResult r = testutil::RunVeska(Args(args, "again.log"), dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(e2e::Db(Db()).GoodMsgs(), 5 + 3 * kMails);
}

// An SQLite file of another application is refused untouched in every
// mode; a spam database with an extra table of the user's own is used and
// the extra table kept.
TEST(DbForeignFileTest, OtherApplicationsFileIsRefusedOursWithExtrasIsUsed) {
  struct Case {
    const char* what;
    const char* sql;
    bool refused;
  } cases[] = {
      {"tables of its own only", "CREATE TABLE kunden(name text, ort text);", true},
      {"a clashing table name", "CREATE TABLE kunden(name); CREATE TABLE badwords(id, text);",
       true},
      {"our tables plus an extra table", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    const std::string db = dir.file("spam.db");
    const std::string buffer = e2e::GoodMail(1);
    WriteFile(dir.file("p.zer"), buffer);
    if (c.sql) {
      WriteFile(db, "");  // a new, empty database file
      e2e::Db setup(db, true);
      ASSERT_EQ(setup.Exec(c.sql), "");
    } else {
      ASSERT_EQ(e2e::RunOnDb(dir.path(), {"-g", "p.zer"}).exitCode, 0);
      e2e::Db setup(db, true);
      ASSERT_EQ(setup.Exec("CREATE TABLE notizen(text); INSERT INTO notizen VALUES('x');"), "");
    }
    const std::string before = ReadFile(db);
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"-b", "p.zer"}, {"-t", "-u", "p.zer"}, {"-xdump.txt"}}) {
      SCOPED_TRACE(options[0]);
      RunResult r = e2e::RunOnDb(dir.path(), options);
      if (c.refused) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Die Datei <spam.db> ist keine Spamdatenbank: "), std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(db), before);
        EXPECT_EQ(ReadFile(dir.file("p.zer")), buffer);
        for (const char* suffix : {"-journal", "-wal", "-shm"})
          EXPECT_FALSE(testutil::FileExists(db + suffix)) << suffix;
      } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(e2e::Db(db).Rows("notizen"), 1);
      }
    }
  }
}

}  // namespace
