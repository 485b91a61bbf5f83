/*
 * Callback turns the store's context pointer back into a cSqlTrace and writes each text as one
 * line.
 */
#include "base/sqltrace.h"

#include <cstdio>

bool cSqlTrace::Open(const char* name) {
  Close();
  return m_file.Open(name, "w", false, 0) != nullptr;
}

void cSqlTrace::Write(const char* text) {
  if (FILE* f = m_file.Stream()) std::fprintf(f, "%s\n", text);
}

void cSqlTrace::Callback(void* ctx, const char* text) {
  if (ctx) static_cast<cSqlTrace*>(ctx)->Write(text);
}
