/*
 * Implements cFile: Open records the name before trying fopen so that failure reports can print
 * it, Reopen and Adopt close any current stream before taking a new one, and Close empties the
 * holder even when fclose fails.
 */
#include "base/cfile.h"

#include <cerrno>

#include "platform/platform.h"
#include "base/log.h"

FILE* cFile::Open(const char* name, const char* mode, bool quiet, int bufSize) {
  m_name = name ? name : "";
  m_stream = std::fopen(m_name.c_str(), mode);
  if (!m_stream) {
    if (!quiet) {
      ReportCrtError();
      std::fprintf(stderr, "Fehler beim Oeffnen der Datei %s\n", m_name.c_str());
      std::fflush(stderr);
    }
    return nullptr;
  }
  if (bufSize > 0) std::setvbuf(m_stream, nullptr, _IOFBF, static_cast<size_t>(bufSize));
  return m_stream;
}

int cFile::Reopen(const char* name, const char* mode, bool quiet, int bufSize) {
  // A failed close ends the reopen, so no new stream is opened when the old close has just been
  // reported.
  if (Close() != 0) return 1;
  return Open(name, mode, quiet, bufSize) ? 0 : 1;
}

void cFile::Adopt(FILE* stream, const char* name) {
  Close();
  m_stream = stream;
  m_name = name ? name : "";
}

int cFile::Close() {
  int rc = 0;
  if (m_stream) {
    if (std::fclose(m_stream) != 0) {
      ReportCrtError();
      std::fprintf(stderr, "Fehler beim Schliessen der Datei %s\n",
                   m_name.empty() ? "-- Unbekannt --" : m_name.c_str());
      std::fflush(stderr);
      rc = 1;
    }
    m_stream = nullptr;
  }
  m_name.clear();
  return rc;
}
