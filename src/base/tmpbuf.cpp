// Temporary directory, temporary buffer names and the replacement of a
// buffer by its filtered copy.
#include "base/tmpbuf.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "base/cfile.h"
#include "base/log.h"

namespace {

// Directory part of a path including its '/', or "" for a bare name.
std::string DirectoryOf(const char* path) {
  std::string p(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Copies `from` into the new file `to` and forces it to disk.  False with
// errno set on the first failure.
bool CopyToDisk(const char* from, const char* to) {
  cFile in;
  cFile out;
  if (!in.Open(from, "rb", true, 0) || !out.Open(to, "wb", true, 0)) return false;
  std::vector<char> buf(64 * 1024);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in.Stream())) > 0) {
    if (std::fwrite(buf.data(), 1, n, out.Stream()) != n) return false;
  }
  if (std::ferror(in.Stream())) {
    errno = EIO;
    return false;
  }
  if (plat::SyncStream(out.Stream()) != 0) return false;
  int savedErrno = errno;
  if (out.Close() != 0) return false;
  errno = savedErrno;
  return true;
}

void ReportMoveFailure(const char* source, const char* target, int errnum) {
  LogPrintf(stderr, "Fehler beim Verschieben des temporaeren Puffers: %s nach %s\n", source, target);
  LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(errnum));
}

// Rename across file systems: a flushed copy beside the target takes its
// place in one rename; only then is the source removed.
bool MoveAcrossFileSystems(const char* source, const char* target) {
  std::string copy;
  if (!GetTmpFilename(DirectoryOf(target), copy)) {
    ReportMoveFailure(source, target, errno);
    return false;
  }
  if (!CopyToDisk(source, copy.c_str()) || plat::CopyOwnerAndMode(target, copy.c_str()) != 0 ||
      plat::Rename(copy.c_str(), target) != 0) {
    int e = errno;
    plat::Remove(copy.c_str());
    ReportMoveFailure(source, target, e);
    return false;
  }
  plat::Remove(source);
  return true;
}

}  // namespace

void GetTempDir(std::string& path) {
  const char* env = plat::GetEnv("TMP");
  if (!env) env = plat::GetEnv("TEMP");
  // The Linux convention, looked at only when neither of the two is set.
  if (!env) env = plat::GetEnv("TMPDIR");
  plat::FileStatus st;
  // An unset, empty, missing or non-directory path falls back to ".".
  bool usable = env && *env && plat::Stat(env, st) && st.isDir;
  path = usable ? std::string(env) : std::string(".");
  if (path.back() != '/') path += '/';
  LogPrintf(nullptr, "TempPath: <%s>\n", path.c_str());
  if (FILE* log = LogStream()) std::fflush(log);
}

bool GetTmpFilename(const std::string& dir, std::string& name) {
  char buf[4096];
  int lastErrno = EEXIST;
  // Letters AAA..ZZZ, the last one changing fastest.
  for (int i = 0; i < 26 * 26 * 26 && lastErrno == EEXIST; ++i) {
    std::snprintf(buf, sizeof buf, "%s~VESK%c%c%c.TMP", dir.c_str(), 'A' + i / (26 * 26), 'A' + i / 26 % 26,
                  'A' + i % 26);
    FILE* f = plat::CreateExclusive(buf, "wb");
    if (f) {
      std::fclose(f);
      name = buf;
      LogPrintf(nullptr, "tmpfilename: <%s>\n", buf);
      return true;
    }
    // Only a taken name is worth trying the next; any other failure (no
    // such directory, no permission) would hit every name alike.
    lastErrno = errno;
  }
  LogPrintf(stderr, "Im Verzeichnis %s: konnte kein Dateiname fuer eine temporaere Datei ermittelt werden\n",
            dir.c_str());
  if (lastErrno != EEXIST) LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(lastErrno));
  errno = lastErrno;
  return false;
}

bool ReplaceBuffer(const char* target, const char* source) {
  // A buffer named through a symbolic link is the file at the end of the
  // link: that file is replaced (the point program imports it), and the
  // link stays a link.  A copy across file systems is made beside it.
  std::string real;
  if (!plat::ResolveLink(target, real)) {
    ReportMoveFailure(source, target, errno);
    return false;
  }

  // A buffer the user may not write is not replaced, although a rename
  // over it would succeed.
  if (!plat::IsWritable(real.c_str())) {
    int e = errno;
    LogPrintf(stderr, "Fehler beim Loeschen der Pufferdatei: %s\n", target);
    LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(e));
    LogPrintf(stderr, "Der gefilterte temporaere Puffer hat den Namen: %s\n", source);
    return false;
  }

  // The result keeps the buffer's owner, group and access rights (a
  // private mail buffer stays private and stays its owner's); one rename
  // then puts it in place, so the buffer is never missing.
  plat::CopyOwnerAndMode(real.c_str(), source);
  bool moved = plat::Rename(source, real.c_str()) == 0;
  if (!moved) {
    int e = errno;
    if (e != EXDEV) {
      ReportMoveFailure(source, target, e);
      return false;
    }
    if (!MoveAcrossFileSystems(source, real.c_str())) return false;
  }
  // The new directory entry must be on disk before the caller commits the
  // buffer's database work: after a crash the old buffer must not come
  // back beside a database that already holds its messages.
  if (plat::SyncDirectoryOf(real.c_str()) != 0) {
    int e = errno;
    LogPrintf(stderr, "Fehler beim Sichern des Verzeichnisses von %s\n", real.c_str());
    LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(e));
    return false;
  }

  if (LogStream()) {
    LogSeparator(nullptr);
    LogPrintf(nullptr, "file: %s removed\n", real.c_str());
  }
  LogPrintf(nullptr, "file: %s 'rename'ed\n  to: %s \n", source, real.c_str());
  LogSeparator(nullptr);
  return true;
}
