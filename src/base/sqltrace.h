// cSqlTrace: the SQL trace file of a run, which receives every SQL
// statement the store sends, one per line, and the store's timing lines.
// The run opens it and hands Callback with the object as context to the
// store.  It is rewritten on every open.
//
// Owns the open file (through cFile); the destructor closes it.  Open
// reports an unopenable file on stderr (through cFile) and returns false;
// the run then goes on without a trace.  While closed, Callback writes
// nothing.
#pragma once

#include "base/cfile.h"

class cSqlTrace {
 public:
  cSqlTrace() = default;
  cSqlTrace(const cSqlTrace&) = delete;
  cSqlTrace& operator=(const cSqlTrace&) = delete;

  // Closes a trace left open, then opens `name` for writing.  True when the
  // trace file is open.
  bool Open(const char* name);
  // Closes the file; harmless when none is open.
  void Close() { m_file.Close(); }
  bool IsOpen() const { return m_file.IsOpen(); }
  // Writes `text` and a line end to the file when one is open.
  void Write(const char* text);

  // The store's trace callback: `ctx` is the cSqlTrace to write to (null
  // writes nothing).
  static void Callback(void* ctx, const char* text);

 private:
  cFile m_file;
};
