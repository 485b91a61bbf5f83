#include "import/linereader.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBlock = size_t{1} << 20;

}  // namespace

cLineReader::cLineReader(FILE* in, size_t maxLine) : m_in(in), m_maxLine(maxLine) {
  // One byte more than is ever read, for the NUL behind a last line that
  // lacks its line end.
  m_buf.resize(kBlock + 1);
}

cLineReader::Result cLineReader::Take(size_t end, size_t next, char*& line, size_t& len) {
  char* start = m_buf.data() + m_begin;
  size_t n = end - m_begin;
  if (n > 0 && start[n - 1] == '\r') --n;
  if (n > m_maxLine) return Result::kTooLong;
  start[n] = '\0';
  line = start;
  len = n;
  m_begin = next;
  m_scanned = 0;
  ++m_lineNo;
  return Result::kLine;
}

cLineReader::Result cLineReader::Next(char*& line, size_t& len) {
  for (;;) {
    const char* from = m_buf.data() + m_begin + m_scanned;
    const size_t avail = m_end - m_begin - m_scanned;
    if (const void* lf = std::memchr(from, '\n', avail)) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - m_buf.data());
      return Take(at, at + 1, line, len);
    }
    m_scanned = m_end - m_begin;
    // One byte more for the CR of a CR LF.
    if (m_scanned > m_maxLine + 1) return Result::kTooLong;
    if (m_eof) {
      if (m_begin == m_end) return Result::kEnd;
      // The last line, without a line end.
      return Take(m_end, m_end, line, len);
    }
    if (!Fill() && m_errno != 0) return Result::kReadError;
  }
}

bool cLineReader::Fill() {
  if (m_begin > 0) {
    std::memmove(m_buf.data(), m_buf.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  // A long line grows the buffer, block by block, up to the limit.
  if (m_buf.size() - 1 - m_end < kBlock / 2) m_buf.resize(m_buf.size() + kBlock);
  const size_t want = m_buf.size() - 1 - m_end;
  errno = 0;
  const size_t got = std::fread(m_buf.data() + m_end, 1, want, m_in);
  m_end += got;
  if (got > 0) return true;
  if (std::ferror(m_in)) {
    m_errno = errno != 0 ? errno : EIO;
    return false;
  }
  m_eof = true;
  return false;
}
