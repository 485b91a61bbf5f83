// Helpers shared by the tests: scratch directories, file contents, a
// scratch log, a fixed clock, running the real executable and capturing its
// output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

class cWordList;

namespace testutil {

// A fresh empty directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

// Opens the process-wide log on a file of its own scratch directory for
// its lifetime and closes it afterwards, so that what a test wrote to the
// log can be read back.
class ScratchLog {
 public:
  ScratchLog();
  ~ScratchLog();
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;
  // Whether the log could be opened.
  bool IsOpen() const { return m_open; }
  // The log's contents so far; the stream is flushed first.
  std::string Text() const;

 private:
  TempDir m_dir;
  std::string m_path;
  bool m_open = false;
};

// Fixes the clock for its lifetime: TZ is set to `tz` and plat::Now()
// returns `now` until Set gives another time.  The previous TZ and the
// system clock come back at destruction.
class FixedClock {
 public:
  FixedClock(const char* tz, time_t now);
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void Set(time_t now);

 private:
  bool m_hadTz = false;
  std::string m_oldTz;
};

// Every word of `list` with its count, in the order the list hands them out.
std::vector<std::pair<std::string, int32_t>> Walk(cWordList& list);

struct RunResult {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Runs the veska executable with the given arguments (argv[0] is added) in
// `cwd`, with extra environment settings "NAME=value".  `preExec` runs in the
// child before exec (for rlimits); may be null.
RunResult RunVeska(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env = {}, void (*preExec)() = nullptr);

// Starts the veska executable like RunVeska without waiting for it: stdin
// from /dev/null, stdout to `outFd`, stderr to `errFd`.  Returns the
// child's pid.
pid_t SpawnVeska(const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& env, int outFd, int errFd,
                 void (*preExec)() = nullptr);

// The exit code of a child from its waitpid status; 128 + the signal
// number when a signal ended it.
int ExitCodeOf(int status);

// The program's banner as it must read on this machine: the version, the
// system's name as uname reports it, and the version's date.
std::string ExpectedBanner();

// What opening a database file without tables writes to stdout: one line
// per created table, then one per table given its first row.
extern const char kNewDbLines[];

}  // namespace testutil
