// cFile holds one open stdio stream and the name it was opened with.  Every
// file of the program goes through one, so that every way out of the owning
// scope closes it (the destructor closes).
//
// Owns the stream and a copy of the name.  Open/Reopen report failures on
// stderr unless asked to be quiet; Close reports a failed close.  The
// stream handed out by Stream() (a handle: writing through it is not a
// change of the holder) and the name handed out by Name() stay valid until
// the next Open, Adopt, Close/Reopen or the holder's destruction.
#pragma once

#include <cstdio>
#include <string>

class cFile {
 public:
  cFile() = default;
  ~cFile() { Close(); }
  cFile(const cFile&) = delete;
  cFile& operator=(const cFile&) = delete;

  // Opens `name` with the stdio `mode`; bufSize > 0 gives the stream a fully
  // buffered stream buffer of that size.  Returns the stream or nullptr.
  // Unless quiet, a failure writes "Fehler: <system text>" and
  // "Fehler beim Oeffnen der Datei <name>" to stderr.
  FILE* Open(const char* name, const char* mode, bool quiet, int bufSize);
  // Close then Open; returns 0 when a stream was opened, 1 otherwise
  // (also when the close failed; nothing is opened then).
  int Reopen(const char* name, const char* mode, bool quiet, int bufSize);
  // Takes over an already open stream (e.g. one made with exclusive
  // creation) under the given name; closes what was open before.
  void Adopt(FILE* stream, const char* name);
  // Closes the stream if open; returns 0, or 1 when the close failed (then
  // reported on stderr).  The holder is closed afterwards in every case.
  int Close();

  FILE* Stream() const { return m_stream; }
  bool IsOpen() const { return m_stream != nullptr; }
  // Name given at the last open; empty when none.
  const char* Name() const { return m_name.c_str(); }

 private:
  FILE* m_stream = nullptr;
  std::string m_name;
};
