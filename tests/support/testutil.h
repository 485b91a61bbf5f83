// Helpers shared by the tests: scratch directories, file contents, running
// the real executable and capturing its output.  Nothing here depends on
// the program's libraries; the helpers that do live in headers of their
// own (clock.h, scratchlog.h, words.h, msgstream.h), so that a test can
// only use them when its program links the library they need.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

// Header name/value pairs of a message, in list order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// A message as a buffer holds it: the complete header lines
// `headerLines`, the LEN line for `body`, the empty line, `body`.
inline std::string Msg(const std::string& headerLines, const std::string& body) {
  return headerLines + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
// The same with the headers as pairs: "name: value" CR LF each.
inline std::string Msg(const Headers& headers, const std::string& body) {
  std::string lines;
  for (const auto& h : headers) lines += h.first + ": " + h.second + "\r\n";
  return Msg(lines, body);
}

// The CRC32 over the pieces in order, as the program computes the spam id
// and the consistency checksum.
uint32_t Crc32(const std::vector<std::string>& pieces);

// An argument vector with "veska" in front, as main receives it.  Owns the
// texts; argv() stays valid as long as the object.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) : m_store{"veska"} {
    m_store.insert(m_store.end(), args.begin(), args.end());
    for (auto& s : m_store) m_ptrs.push_back(s.data());
    m_ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(m_store.size()); }
  char** argv() { return m_ptrs.data(); }

 private:
  std::vector<std::string> m_store;
  std::vector<char*> m_ptrs;
};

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

// Runs the executable `exe` like RunVeska, with stdin read from the file
// `stdinPath` ("" for /dev/null).
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& stdinPath = "",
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
// The version text alone: "VESKA v0.93.00 " and the system's name.
std::string ExpectedVersion();

// What opening a database file without tables writes to stdout: one line
// per created table, then one per table given its first row.
extern const char kNewDbLines[];

}  // namespace testutil
