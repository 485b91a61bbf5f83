// Helpers for the end-to-end tests: building and parsing ZConnect buffers,
// reading the spam database with plain SQL, and running the executable in
// the background so that a test can interrupt it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/sqlfile.h"
#include "support/testutil.h"

namespace e2e {

using testutil::Headers;
using testutil::Msg;

// One message of a buffer as the test sees it.
struct ZMsg {
  Headers headers;
  std::string body;

  // First value of `name` (exact name), or "" when missing.
  std::string Get(const std::string& name) const {
    for (const auto& h : headers)
      if (h.first == name) return h.second;
    return std::string();
  }
  bool Has(const std::string& name) const {
    for (const auto& h : headers)
      if (h.first == name) return true;
    return false;
  }
};

// A mail to `to` (an address) with subject, message id and body.
inline std::string Mail(const std::string& to, const std::string& from, const std::string& bet,
                        const std::string& mid, const std::string& body) {
  return Msg({{"EMP", to}, {"ABS", from}, {"BET", bet}, {"EDA", "20050327120000W+01"},
              {"MID", mid}, {"ROT", "box.zer"}},
             body);
}

// Words of the training mails: every good word and every bad word occurs
// in each of the five messages of its class, so both tables hold more than
// fifteen words seen five times.
inline const char* kGoodText =
    "Treffen Samstag Vereinsheim Kuchen Kaffee Modem Netcall Pointsoftware "
    "Sysop Brettliste Stammtisch Garten Termin Protokoll Sitzung Festplatte\r\n";
inline const char* kBadText =
    "Viagra Casino Bonus Gewinn Kredit Rolex Replica Discount Angebot Jackpot "
    "Pharmacy Prescription Lottery Winner Unsubscribe Guaranteed\r\n";

inline std::string GoodMail(int i) {
  return Mail("point" + std::to_string(i) + "@box.zer", "freund@dorf.zer (Freund)",
              "Nachricht " + std::to_string(i), "G" + std::to_string(i) + "@dorf.zer",
              kGoodText);
}
inline std::string BadMail(int i) {
  return Mail("point@box.zer", "offer@pharma.biz", "Angebot " + std::to_string(i),
              "S" + std::to_string(i) + "@pharma.biz", kBadText);
}

// Trains `db` (a path) in `dir` with five good and five bad mails; returns
// true when both runs succeeded.
inline bool TrainDb(const std::string& dir, const std::string& db) {
  std::string good, bad;
  for (int i = 0; i < 5; ++i) {
    good += GoodMail(i);
    bad += BadMail(i);
  }
  testutil::WriteFile(dir + "/train_good.zer", good);
  testutil::WriteFile(dir + "/train_bad.zer", bad);
  auto g = testutil::RunVeska({"-g", "-d" + db, "-o" + dir + "/train.log", "train_good.zer"}, dir);
  auto b = testutil::RunVeska({"-b", "-d" + db, "-o" + dir + "/train.log", "train_bad.zer"}, dir);
  return g.exitCode == 0 && b.exitCode == 0;
}

// Runs the executable (or the copy `exe` of it) in `dir` on the database
// spam.db there, logging to veska.log: "-dspam.db -oveska.log" go before
// `args`.
inline testutil::RunResult RunOnDb(const std::string& dir, std::vector<std::string> args,
                                   const std::vector<std::string>& env = {},
                                   void (*preExec)() = nullptr,
                                   const std::string& exe = VESKA_EXE) {
  args.insert(args.begin(), {"-dspam.db", "-oveska.log"});
  return testutil::RunProgram(exe, args, dir, "", env, preExec);
}

// Fixture for runs over a trained database: the suite trains one database
// (TrainDb) once, and every test starts with a copy of it as spam.db in
// its own scratch directory `dir`.
class TrainedDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_trained = new testutil::TempDir;
    ASSERT_TRUE(TrainDb(s_trained->path(), s_trained->file("spam.db")));
  }
  static void TearDownTestSuite() {
    delete s_trained;
    s_trained = nullptr;
  }
  void SetUp() override {
    testutil::WriteFile(dir.file("spam.db"), testutil::ReadFile(s_trained->file("spam.db")));
  }
  inline static testutil::TempDir* s_trained = nullptr;
  testutil::TempDir dir;
};

// Splits a buffer written by the program; stops at anything malformed.
inline std::vector<ZMsg> Parse(const std::string& buf) {
  std::vector<ZMsg> out;
  size_t pos = 0;
  while (pos < buf.size()) {
    ZMsg m;
    long len = -1;
    for (;;) {
      size_t eol = buf.find('\n', pos);
      if (eol == std::string::npos) return out;
      std::string line = buf.substr(pos, eol - pos);
      pos = eol + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string::npos) return out;
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (name == "LEN") len = std::atol(value.c_str());
      m.headers.emplace_back(name, value);
    }
    if (len < 0 || pos + static_cast<size_t>(len) > buf.size()) return out;
    m.body = buf.substr(pos, static_cast<size_t>(len));
    pos += static_cast<size_t>(len);
    out.push_back(std::move(m));
  }
  return out;
}

// A spam database file seen through plain SQL (support/sqlfile.h).
using Db = testutil::SqlFile;

// The CRC32 of `s` as the program fingerprints a message (and names it in
// X-VESKA-SPAM-ID).
inline uint32_t Crc32(const std::string& s) { return testutil::Crc32({s}); }

// Counts the occurrences of `needle` in `hay`.
inline int Count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Runs `command` with /bin/sh in `cwd`; stdout and stderr are caught in
// files there (sh_out.txt, sh_err.txt).  For tools and for installed
// copies of the program.
inline testutil::RunResult RunShell(const std::string& command, const std::string& cwd) {
  const std::string outName = cwd + "/sh_out.txt", errName = cwd + "/sh_err.txt";
  const std::string full = "cd '" + cwd + "' && { " + command + " ; } >'" + outName + "' 2>'" +
                           errName + "' </dev/null";
  testutil::RunResult r;
  r.exitCode = testutil::ExitCodeOf(std::system(full.c_str()));
  r.out = testutil::ReadFile(outName);
  r.err = testutil::ReadFile(errName);
  std::remove(outName.c_str());
  std::remove(errName.c_str());
  return r;
}

// Runs the executable like testutil::RunVeska, but sends SIGINT once the
// file `watch` contains `trigger` (or after `maxWaitMs`), then waits for
// the process.  Output goes to files in `cwd` (out.txt, err.txt).
inline testutil::RunResult RunAndInterrupt(const std::vector<std::string>& args,
                                           const std::string& cwd, const std::string& watch,
                                           const std::string& trigger,
                                           const std::vector<std::string>& env = {},
                                           int maxWaitMs = 10000) {
  std::string outName = cwd + "/out.txt", errName = cwd + "/err.txt";
  int o = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = testutil::SpawnVeska(args, cwd, env, o, e);
  close(o);
  close(e);
  int status = 0;
  bool done = false;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      done = true;
      break;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    if (testutil::ReadFile(watch).find(trigger) != std::string::npos || ms > maxWaitMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!done) {
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
  }
  testutil::RunResult r;
  r.exitCode = testutil::ExitCodeOf(status);
  r.out = testutil::ReadFile(outName);
  r.err = testutil::ReadFile(errName);
  return r;
}

}  // namespace e2e
