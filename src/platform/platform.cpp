#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>

namespace plat {

bool Stat(const char* path, FileStatus& out) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  out.isDir = S_ISDIR(st.st_mode);
  out.isRegular = S_ISREG(st.st_mode);
  out.size = static_cast<int64_t>(st.st_size);
  out.mtime = st.st_mtime;
  return true;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int Remove(const char* path) { return ::unlink(path); }

int Rename(const char* from, const char* to) { return ::rename(from, to); }

bool IsWritable(const char* path) {
  // A file without any write bit counts as write-protected even for root,
  // like a read-only attribute.
  struct stat st;
  if (::stat(path, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return false;
  }
  return ::access(path, W_OK) == 0;
}

int Truncate(const char* path, int64_t size) {
  return ::truncate(path, static_cast<off_t>(size));
}

int CopyOwnerAndMode(const char* from, const char* to) {
  struct stat st;
  if (::stat(from, &st) != 0) return -1;
  int fd = ::open(to, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // Owner first: a change of owner clears set-id bits, which the mode then
  // puts back.  Failures of the owner are left alone: without the right to
  // give the file away the group alone may still be allowed, and a file
  // system without owners keeps its own.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  int rc = ::fchmod(fd, st.st_mode & 07777);
  int e = errno;
  ::close(fd);
  errno = e;
  return rc;
}

bool ResolveLink(const char* path, std::string& out) {
  struct stat st;
  if (::lstat(path, &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) {
    out = path;
    return true;
  }
  char* real = ::realpath(path, nullptr);
  if (!real) return false;
  out = real;
  std::free(real);
  return true;
}

int SyncDirectoryOf(const char* path) {
  // The part before the last '/' ("/" for a file in the root), or "."
  // for a bare name.
  const char* slash = std::strrchr(path, '/');
  const std::string dir =
      slash ? std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  errno = e;
  return rc;
}

FILE* OpenRegularForReading(const char* path, bool& notRegular) {
  notRegular = false;
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a
  // writer.  It is cleared again once the file is known to be regular.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    notRegular = true;
    errno = EINVAL;
    return nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
    int e = errno;
    ::close(fd);
    errno = e;
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

int SyncStream(FILE* f) {
  if (std::fflush(f) != 0) return -1;
  return ::fsync(::fileno(f));
}

FILE* CreateExclusive(const char* path, const char* mode) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    int e = errno;
    ::close(fd);
    ::unlink(path);
    errno = e;
  }
  return f;
}

const char* GetEnv(const char* name) { return std::getenv(name); }

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string SystemName() {
  struct utsname u;
  if (::uname(&u) != 0) return std::string("Unix");
  std::string name(u.sysname, ::strnlen(u.sysname, sizeof u.sysname));
  return name.empty() ? std::string("Unix") : name;
}

const char* ErrorText(int errnum) { return std::strerror(errnum); }

int64_t ClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

long HsecSince(int64_t ref) {
  return static_cast<long>(static_cast<double>(ClockMs() - ref) * 0.001 * 100.0);
}

static NowSource g_nowSource = nullptr;

time_t Now() { return g_nowSource ? g_nowSource() : std::time(nullptr); }

void SetNowSource(NowSource src) { g_nowSource = src; }

bool LocalTime(time_t t, struct tm& out) { return ::localtime_r(&t, &out) != nullptr; }

bool UtcTime(time_t t, struct tm& out) { return ::gmtime_r(&t, &out) != nullptr; }

time_t MakeLocalTime(struct tm& tmv) { return std::mktime(&tmv); }

static std::atomic<int32_t>* g_flag = nullptr;

static void OnSignal(int sig) {
  // Only the flag is touched here; the main thread polls it.  The handler
  // was installed with SA_RESETHAND, so the next signal of this kind takes
  // the default action and ends the process.
  if (g_flag) g_flag->store(1);
  (void)sig;
}

void InstallInterruptHandlers(std::atomic<int32_t>* flag) {
  g_flag = flag;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

size_t BufferedInput(FILE* f, const char** data) {
#ifdef __GLIBC__
  // The fields getc itself reads; reading through them is what getc does.
  *data = f->_IO_read_ptr;
  return f->_IO_read_ptr < f->_IO_read_end ? static_cast<size_t>(f->_IO_read_end - f->_IO_read_ptr)
                                           : 0;
#else
  *data = nullptr;
  return 0;
#endif
}

void SkipBufferedInput(FILE* f, size_t n) {
#ifdef __GLIBC__
  f->_IO_read_ptr += n;
#else
  (void)f;
  (void)n;
#endif
}

}  // namespace plat

std::atomic<int32_t> CtrlCFlag{0};
