#include "base/sqltrace.h"

#include <cstdio>

#include "base/cfile.h"

namespace {
// The trace file; closed while there is none.
cFile g_sqlTrace;
}  // namespace

bool OpenSqlTrace(const char* name) {
  CloseSqlTrace();
  return g_sqlTrace.Open(name, "w", false, 0) != nullptr;
}

void SqlTraceCallback(void* /*ctx*/, const char* text) {
  if (FILE* f = g_sqlTrace.Stream()) std::fprintf(f, "%s\n", text);
}

void CloseSqlTrace() { g_sqlTrace.Close(); }

bool SqlTraceIsOpen() { return g_sqlTrace.IsOpen(); }
