// Helpers for the message tests: a message in buffer form, header lists
// for messages built in memory, streams over in-memory bytes (a seekable
// buffer file, a pipe-like stream that cannot seek) and a capture of an
// error stream.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "zconnect/xpmsg.h"

namespace msgtest {

// A message as a buffer holds it: `headers` (complete lines), the length
// line for `body`, the empty line, `body`.
inline std::string Msg(const std::string& headers, const std::string& body) {
  return headers + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads the first message of `raw` into `msg`.
inline bool Load(cXPMsg& msg, const std::string& raw) {
  FILE* f = fmemopen(const_cast<char*>(raw.data()), raw.size(), "rb");
  if (!f) return false;
  int rc = msg.ReadMsg(f, stderr);
  fclose(f);
  return rc == RC_OK;
}

// Header name/value pairs, in list order.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Replaces the headers of `msg` by `headers`.
inline void SetHeaders(cXPMsg& msg, const Headers& headers) {
  msg.ReleaseHeaders();
  for (const auto& h : headers) msg.AddHeader(h.first.c_str(), h.second.c_str());
}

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
