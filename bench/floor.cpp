// veska_floor BUFFER: the least work a test run over BUFFER can do.  Reads
// every message and turns it into its word list exactly as the message
// loop does (body words with the MIME boundary, header words, merge, one
// walk in key order, as the spamicity test makes), with no database and no
// output buffer.  Prints "<messages> <words>" and exits 0, or exits 1 when
// the buffer cannot be opened or a message is damaged.
//
// Kept to the reader and the word extraction on purpose: the message and
// the words are all it needs from the program.
#include "words/ignorewords.h"
#include "words/wordlist.h"
#include "zconnect/xpmsg.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

// The input buffer size the buffer run gives its stream.
constexpr size_t kInputBufSize = 4096;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veska_floor BUFFER\n");
    return 1;
  }
  std::unique_ptr<FILE, FileCloser> in(std::fopen(argv[1], "rb"));
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::setvbuf(in.get(), nullptr, _IOFBF, kInputBufSize);

  // The ignore words the buffer run gives the two lists.
  cWordList body, header;
  AddBodyIgnoreWords(body);
  AddHeaderIgnoreWords(header);

  cXPMsg msg;
  int64_t messages = 0, words = 0;
  // Read after the walk so that it is not optimised away.
  volatile uint64_t sink = 0;
  int rc;
  while ((rc = msg.ReadMsg(in.get(), stderr)) == RC_OK) {
    body.Clear();
    int32_t headerCount = 0, skipped = 0;
    ExtractMessageWords(msg, body, header, "", headerCount, skipped);
    const char* text = nullptr;
    int32_t count = 0;
    for (bool ok = body.First(text, count); ok; ok = body.Next(text, count))
      sink = sink + static_cast<uint8_t>(text[0]) + static_cast<uint32_t>(count);
    ++messages;
    words += body.size();
  }
  std::printf("%lld %lld\n", static_cast<long long>(messages), static_cast<long long>(words));
  return rc == RC_EOF ? 0 : 1;
}
