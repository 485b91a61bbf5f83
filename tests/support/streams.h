// Streams for tests: over in-memory bytes (a seekable buffer file, a
// pipe-like stream that cannot seek) and a capture of what is written to a
// stream.  Depends on nothing.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace msgtest {

// A real temporary file holding `data`, opened "rb"; closed on destruction.
class FileStream {
 public:
  explicit FileStream(const std::string& data) {
    m_f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), m_f);
    std::rewind(m_f);
  }
  ~FileStream() { std::fclose(m_f); }
  FILE* get() const { return m_f; }

 private:
  FILE* m_f;
};

// A stream that delivers `data` like a pipe: no position, no seek.  With
// failAt >= 0 the read fails (error indicator) once that many bytes came.
class PipeStream {
 public:
  explicit PipeStream(std::string data, long failAt = -1) : m_data(std::move(data)), m_failAt(failAt) {
    cookie_io_functions_t io{};
    io.read = &PipeStream::Read;
    m_f = fopencookie(this, "rb", io);
  }
  ~PipeStream() { std::fclose(m_f); }
  FILE* get() const { return m_f; }

 private:
  static ssize_t Read(void* c, char* buf, size_t n) {
    auto* self = static_cast<PipeStream*>(c);
    if (self->m_failAt >= 0 && self->m_pos >= static_cast<size_t>(self->m_failAt)) return -1;
    size_t left = self->m_data.size() - self->m_pos;
    if (n > left) n = left;
    if (self->m_failAt >= 0 && self->m_pos + n > static_cast<size_t>(self->m_failAt))
      n = static_cast<size_t>(self->m_failAt) - self->m_pos;
    std::memcpy(buf, self->m_data.data() + self->m_pos, n);
    self->m_pos += n;
    return static_cast<ssize_t>(n);
  }
  std::string m_data;
  long m_failAt;
  size_t m_pos = 0;
  FILE* m_f;
};

// Collects what is written to stream(); text() flushes and returns it.
class Capture {
 public:
  Capture() { m_f = open_memstream(&m_buf, &m_len); }
  ~Capture() {
    std::fclose(m_f);
    std::free(m_buf);
  }
  FILE* stream() const { return m_f; }
  std::string text() {
    std::fflush(m_f);
    return std::string(m_buf, m_len);
  }

 private:
  char* m_buf = nullptr;
  size_t m_len = 0;
  FILE* m_f;
};

}  // namespace msgtest
