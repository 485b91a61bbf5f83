/*
 * Implements the shared test helpers: a scratch directory made by mkdtemp and removed recursively,
 * whole-file reads and writes, a zlib CRC32 over a sequence of pieces, the expected version texts,
 * and running a program as a child process. Child runs go through two private functions. Spawn
 * forks, redirects the child's stdin, stdout and stderr, applies the environment and preExec, and
 * execs. Run gives Spawn two temporary files, waits for the child, rewinds the files and reads
 * them back. RunVeska, RunProgram and SpawnVeska only supply the executable path and stdin.
 */
#include "support/testutil.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <zlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>


namespace testutil {

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; a failure
  // throws instead of leaving an empty path.
  char tmpl[] = "/tmp/veska_test_XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  m_path = p;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when the directory cannot be
  // removed.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes unchanged, CR LF included.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  // trunc drops any previous content, so the file holds exactly `data` afterwards.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

static std::string Slurp(int fd) {
  std::string s;
  char buf[65536];
  // Reads until read returns 0 at end of file or -1 on error; data read before an error is kept.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

uint32_t Crc32(const std::vector<std::string>& pieces) {
  // Feeding the pieces one after another yields the CRC of their concatenation, so {"ab", "c"}
  // gives the same value as {"abc"}.
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const std::string& p : pieces)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p.data()), static_cast<uInt>(p.size()));
  return static_cast<uint32_t>(crc);
}

const char kNewDbLines[] =
    "Table goodwords created\n"
    "Table badwords created\n"
    "Table goodmsgscnt created\n"
    "Table badmsgscnt created\n"
    "Table wordsnot created\n"
    "Table wordsnotheader created\n"
    "Table goodcrc32 created\n"
    "Table badcrc32 created\n"
    "Table dupecheck created\n"
    "Table version created\n"
    "Table goodmsgscnt filled\n"
    "Table badmsgscnt filled\n"
    "Table version filled\n";

std::string ExpectedVersion() {
  struct utsname u;
  if (uname(&u) != 0) throw std::runtime_error("uname failed");
  // The system name comes from uname at run time, so the expected text follows the machine the
  // tests run on.
  return std::string("VESKA v0.93.00 ") + u.sysname;
}

std::string ExpectedBanner() { return ExpectedVersion() + "  Mar 27 2005"; }

int ExitCodeOf(int status) {
  // For example, exit(3) gives 3 and a child killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts `exe` with `args` in `cwd`: stdin from `stdinPath`, stdout to
// `outFd`, stderr to `errFd`.
static pid_t Spawn(const std::string& exe, const std::vector<std::string>& args,
                   const std::string& cwd, const std::vector<std::string>& env,
                   const std::string& stdinPath, int outFd, int errFd, void (*preExec)()) {
  pid_t pid = fork();
  if (pid == 0) {
    // Any failure to change directory or to exec ends the child with 127, which the parent reads
    // like any other exit code.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Without stdinPath the child reads /dev/null and sees end of input at once instead of the
    // test's own stdin; if open fails, the inherited stdin stays.
    int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, 0);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    // preExec runs after redirection and environment setup, right before exec, so its limits apply
    // to the executed program.
    if (preExec) preExec();
    // argv[0] is the executable path, then the arguments, then the terminating null that execv
    // requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

pid_t SpawnVeska(const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& env, int outFd, int errFd,
                 void (*preExec)()) {
  return Spawn(VESKA_EXE, args, cwd, env, "", outFd, errFd, preExec);
}

// Runs `exe` to its end; stdout and stderr go to temporary files so that
// large outputs never block the child.
static RunResult Run(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& cwd, const std::vector<std::string>& env,
                     const std::string& stdinPath, void (*preExec)()) {
  char outName[] = "/tmp/veska_out_XXXXXX";
  char errName[] = "/tmp/veska_err_XXXXXX";
  // Files instead of pipes mean the child never blocks on a full pipe while the parent is still
  // waiting for it.
  int outFd = mkstemp(outName);
  int errFd = mkstemp(errName);
  pid_t pid = Spawn(exe, args, cwd, env, stdinPath, outFd, errFd, preExec);
  int status = 0;
  // Waiting first means both files hold the complete output when they are read.
  waitpid(pid, &status, 0);
  RunResult r;
  r.exitCode = ExitCodeOf(status);
  // The child wrote through duplicates that share this descriptor's file offset, so the offset is
  // at the end and must return to the start before reading.
  lseek(outFd, 0, SEEK_SET);
  lseek(errFd, 0, SEEK_SET);
  r.out = Slurp(outFd);
  r.err = Slurp(errFd);
  close(outFd);
  close(errFd);
  unlink(outName);
  unlink(errName);
  return r;
}

RunResult RunVeska(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env, void (*preExec)()) {
  return Run(VESKA_EXE, args, cwd, env, "", preExec);
}

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& stdinPath,
                     const std::vector<std::string>& env, void (*preExec)()) {
  return Run(exe, args, cwd, env, stdinPath, preExec);
}

}  // namespace testutil
