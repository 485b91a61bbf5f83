/*
 * Writes each logged message both to a chosen console stream and to the log file held in
 * g_LogFile. LogStream exposes that file's stream, and the two error reporters write to stderr
 * only.
 */
#include "report/log.h"

#include <cerrno>
#include <cstdarg>

#include "platform/platform.h"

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
  // The arguments are walked again from va_start, and a target that is the log itself is written
  // only once.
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
