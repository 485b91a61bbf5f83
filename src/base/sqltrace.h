// The SQL trace file: one process-wide holder that receives every SQL
// statement the database layer sends, one per line, and the layer's timing
// lines.  It is rewritten on every run.
//
// OpenSqlTrace reports an unopenable file on stderr (through cFile) and
// returns false; the run then goes on without a trace.  SqlTraceCallback
// is the database layer's trace function (its context is not used); it
// writes nothing while no trace file is open.
#pragma once

// Closes a trace left open, then opens `name` for writing.  True when the
// trace file is open; hand SqlTraceCallback to the database open then.
bool OpenSqlTrace(const char* name);

// Writes `text` and a line end to the trace file when one is open.
void SqlTraceCallback(void* ctx, const char* text);

// Closes the trace file and forgets it; harmless when none is open.
void CloseSqlTrace();

// True while a trace file is open.
bool SqlTraceIsOpen();

// Closes the trace file when the owning scope ends, on every way out.
class cSqlTraceCloser {
 public:
  cSqlTraceCloser() = default;
  ~cSqlTraceCloser() { CloseSqlTrace(); }
  cSqlTraceCloser(const cSqlTraceCloser&) = delete;
  cSqlTraceCloser& operator=(const cSqlTraceCloser&) = delete;
};
