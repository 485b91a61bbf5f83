/*
 * Holds at most one process-wide SQL trace file; the callback appends each text as a line only
 * while a file is open, and CloseSqlTrace drops it.
 */
#include "report/sqltrace.h"

#include <cstdio>
#include <memory>

#include "report/cfile.h"

namespace {
// The open trace file, or none.
std::unique_ptr<cFile> g_sqlTrace;
}  // namespace

bool OpenSqlTrace(const char* name) {
  CloseSqlTrace();
  auto holder = std::make_unique<cFile>();
  // A failed open leaves no trace open, because the old one was already closed.
  if (!holder->Open(name, "w", false, 0)) return false;
  g_sqlTrace = std::move(holder);
  return true;
}

void SqlTraceCallback(void* /*ctx*/, const char* text) {
  if (g_sqlTrace && g_sqlTrace->IsOpen()) std::fprintf(g_sqlTrace->Stream(), "%s\n", text);
}

void CloseSqlTrace() { g_sqlTrace.reset(); }

bool SqlTraceIsOpen() { return g_sqlTrace && g_sqlTrace->IsOpen(); }
