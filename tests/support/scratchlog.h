// A scratch log for tests that read back what was written to the log.
// Needs the base library (g_LogFile).
#pragma once

#include <cstdio>
#include <string>

#include "base/log.h"
#include "support/testutil.h"

namespace testutil {

// Opens the process-wide log on a file of its own scratch directory for
// its lifetime and closes it afterwards, so that what a test wrote to the
// log can be read back.
class ScratchLog {
 public:
  ScratchLog() : m_path(m_dir.file("veska.log")) {
    m_open = g_LogFile.Open(m_path.c_str(), "w", false, 0) != nullptr;
  }
  ~ScratchLog() { g_LogFile.Close(); }
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;

  // Whether the log could be opened.
  bool IsOpen() const { return m_open; }
  // The log's contents so far; the stream is flushed first.
  std::string Text() const {
    if (FILE* log = g_LogFile.Stream()) std::fflush(log);
    return ReadFile(m_path);
  }

 private:
  TempDir m_dir;
  std::string m_path;
  bool m_open = false;
};

}  // namespace testutil
