// Reading a text stream line by line, in large blocks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

// Reads the lines of a stream it borrows (the caller opens and closes it).
// Owns its block buffer.  A line is handed out without its line end (LF,
// or CR LF; a last line may lack it) and NUL-terminated inside the buffer;
// the caller may change its bytes, and it stays valid until the next call
// of Next.  A CR anywhere else stays in the line.  A line longer than the
// limit is refused rather than read into an ever larger buffer.
class cLineReader {
 public:
  enum class Result {
    kLine,       // a line was read
    kEnd,        // no more lines
    kTooLong,    // line LineNo() + 1 is longer than the limit
    kReadError,  // the stream failed; ReadErrno() tells why
  };

  cLineReader(FILE* in, size_t maxLine);
  cLineReader(const cLineReader&) = delete;
  cLineReader& operator=(const cLineReader&) = delete;

  Result Next(char*& line, size_t& len);
  // The number of the line last handed out (0 before the first).
  long LineNo() const { return m_lineNo; }
  // The error number of a failed read.
  int ReadErrno() const { return m_errno; }
  size_t MaxLine() const { return m_maxLine; }

 private:
  // Moves the unread bytes to the front and reads more behind them; false
  // at the end of the stream or on a read error (m_errno set).
  bool Fill();
  // Hands out [m_begin, end) as a line and moves past `next`.
  Result Take(size_t end, size_t next, char*& line, size_t& len);

  FILE* m_in;
  size_t m_maxLine;
  std::vector<char> m_buf;
  size_t m_begin = 0;  // first unread byte
  size_t m_end = 0;    // end of the bytes read
  size_t m_scanned = 0;  // bytes from m_begin known to hold no LF
  bool m_eof = false;
  long m_lineNo = 0;
  int m_errno = 0;
};
