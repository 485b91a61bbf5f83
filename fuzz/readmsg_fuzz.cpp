// Fuzzes the buffer reader with arbitrary bytes, over a seekable memory
// stream or a pipe-like one that cannot seek (chosen by the first byte).
// Every message read whole must come back identical after the writer and
// a second read; the header edits and the checksum run on it as well.
// Run with -close_fd_mask=3 to silence the reader's console reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zconnect/xpmsg.h"

namespace {

struct Pipe {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

ssize_t PipeRead(void* c, char* buf, size_t n) {
  auto* p = static_cast<Pipe*>(c);
  size_t left = p->size - p->pos;
  if (n > left) n = left;
  std::memcpy(buf, p->data + p->pos, n);
  p->pos += n;
  return static_cast<ssize_t>(n);
}

bool SameMessage(const cXPMsg& a, const cXPMsg& b) {
  if (a.Headers().Count() != b.Headers().Count() || a.BodyStoredLen() != b.BodyStoredLen()) return false;
  for (size_t i = 0; i < a.Headers().Count(); ++i) {
    if (a.Headers().At(i)->name != b.Headers().At(i)->name || a.Headers().At(i)->value != b.Headers().At(i)->value)
      return false;
  }
  return std::memcmp(a.Body(), b.Body(), a.BodyStoredLen()) == 0;
}

// A damaged message may carry lines named LEN that did not give its length
// ("LEN:X20"); the writer leaves those out, so that they cannot become the
// length.  The round trip is exact for every other message; with such
// lines the message still reads back, with the same body.
bool EveryLenGivesTheLength(const cXPMsg& msg) {
  for (size_t i = 0; i < msg.Headers().Count(); ++i) {
    const HeaderLine* h = msg.Headers().At(i);
    if (h->name == "LEN" && ParseLength(h->value, 0) != msg.BodyLen()) return false;
  }
  return true;
}

void CheckRoundTrip(cXPMsg& msg, cXPMsg& again, FILE* sink) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  if (!out) return;
  if (msg.WriteRawMsg(out, sink) != 0) std::abort();
  std::fclose(out);
  FILE* in = fmemopen(buf, len, "rb");
  if (len && in) {
    if (again.ReadMsg(in, sink) != RC_OK) std::abort();
    if (EveryLenGivesTheLength(msg) ? !SameMessage(msg, again)
                                    : again.BodyStoredLen() != msg.BodyStoredLen() ||
                                          std::memcmp(again.Body(), msg.Body(), msg.BodyStoredLen()) != 0)
      std::abort();
    std::fclose(in);
  }
  std::free(buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool seekable = (data[0] & 1) == 0;
  ++data;
  --size;

  static FILE* sink = std::fopen("/dev/null", "w");
  Pipe pipe{data, size, 0};
  FILE* in;
  if (seekable) {
    if (size == 0) return 0;  // fmemopen rejects an empty buffer
    in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  } else {
    cookie_io_functions_t io{};
    io.read = PipeRead;
    in = fopencookie(&pipe, "rb", io);
  }
  if (!in) return 0;

  cXPMsg msg;
  cXPMsg again;
  for (int n = 0; n < 1000; ++n) {
    int rc = msg.ReadMsg(in, sink);
    if (rc == RC_EOF) break;
    // Nothing may be allocated beyond what the input held: exactly for a
    // stream that knows its size, within the doubling pieces for a pipe.
    const size_t limit = seekable ? size + 1 : 2 * size + 64 * 1024 + 1;
    if (msg.BodyCapacity() > limit) std::abort();
    if (rc != RC_OK) {
      msg.DumpMsg(sink);
      if (std::feof(in) || std::ferror(in)) break;
      continue;
    }
    CheckRoundTrip(msg, again, sink);
    msg.SpamIdChecksum(FullChecksumList());
    msg.SetHeader("LEN", "X-VESKA-SPAMICITY", "0.999999");
    msg.AddHeaderIfMissing("LEN", "X-VESKA-SPAM-ID", "1");
    msg.PrefixSubject("*** SPAM *** ");
  }
  std::fclose(in);
  return 0;
}
