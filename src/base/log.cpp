#include "base/log.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "base/zdate.h"

cFile g_LogFile;

const char* const kSeparatorLine =
    "------------------------------------------------------------------------------\n";

FILE* LogStream() { return g_LogFile.Stream(); }

bool LogPrintf(FILE* target, const char* fmt, ...) {
  bool ok = true;
  va_list ap;
  if (target) {
    va_start(ap, fmt);
    if (std::vfprintf(target, fmt, ap) < 0) ok = false;
    va_end(ap);
  }
  FILE* log = g_LogFile.Stream();
  if (log && log != target) {
    va_start(ap, fmt);
    if (std::vfprintf(log, fmt, ap) < 0) ok = false;
    va_end(ap);
  }
  if (target == stdout || target == stderr) std::fflush(target);
  return ok;
}

bool LogSeparator(FILE* target) { return LogPrintf(target, "%s", kSeparatorLine); }

void ReportCrtErrorNo(int errnum) {
  std::fprintf(stderr, "Fehler: %s\n", plat::ErrorText(errnum));
  std::fflush(stderr);
}

void ReportCrtError() { ReportCrtErrorNo(errno); }

namespace {

const char* const kLogFileName = "veska.log";

// "veska.log" in the directory of the running program; the plain name (the
// current directory) when the program's path is unknown.
std::string DefaultLogName() {
  std::string exe = plat::ExecutablePath();
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return kLogFileName;
  return exe.substr(0, slash + 1) + kLogFileName;
}

void ReportOpenFailure(const std::string& name, int errnum) {
  ReportCrtErrorNo(errnum);
  std::fprintf(stderr, "Fehler beim Oeffnen der Datei %s\n", name.c_str());
  std::fflush(stderr);
}

}  // namespace

bool OpenLogFile(const char* name, FILE* notice) {
  std::string logName;
  std::string unusable;  // the default log, when the fallback took its place
  if (name && *name) {
    logName = name;
    if (g_LogFile.Reopen(logName.c_str(), "a", false, 0) != 0) return false;
  } else {
    // The program's directory may not be writable for the user (an
    // installed binary); then the log goes to the current directory.
    logName = DefaultLogName();
    if (g_LogFile.Reopen(logName.c_str(), "a", true, 0) != 0) {
      int firstErr = errno;
      if (logName == kLogFileName) {
        ReportOpenFailure(logName, firstErr);
        return false;
      }
      std::string firstName = logName;
      logName = kLogFileName;
      if (g_LogFile.Reopen(logName.c_str(), "a", true, 0) != 0) {
        int secondErr = errno;
        ReportOpenFailure(firstName, firstErr);
        ReportOpenFailure(logName, secondErr);
        return false;
      }
      unusable = firstName;
    }
  }

  const struct tm now = LocalBreakdown(plat::Now());
  LogSeparator(nullptr);
  LogPrintf(nullptr, "Protokolldatei: %s geoeffnet\n", logName.c_str());
  LogPrintf(nullptr, "Datum: %02d.%02d.%04d %02d:%02d:%02d\n", now.tm_mday, now.tm_mon + 1,
            now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
  // Said every time, so that a user who expects the log beside the
  // program finds it.
  if (!unusable.empty())
    LogPrintf(notice, "Protokolldatei %s kann nicht geoeffnet werden, Protokoll geht nach ./%s\n",
              unusable.c_str(), kLogFileName);
  return true;
}
