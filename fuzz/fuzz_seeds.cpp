// Makes the seed corpora of the fuzz targets from sample buffers:
//
//   fuzz_seeds OUTDIR BUFFER...
//
// Every buffer is cut into its messages with the reader.  OUTDIR/messages
// receives each message alone and small runs of consecutive messages (the
// seeds of wordextract_fuzz); OUTDIR/readmsg the same pieces behind the
// byte that chooses a seekable stream or a pipe; OUTDIR/msgloop small
// buffers and each whole buffer behind an option byte, the option bytes
// varied so that every option bit occurs.  Exits with 1 when a buffer cannot be read.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zconnect/xpmsg.h"

namespace {

// Consecutive messages per small buffer.
constexpr size_t kRun = 3;
// Option bytes of the message loop seeds: plain test, every switch alone,
// all switches, and mixes.
constexpr uint8_t kOptions[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                0x0E, 0x1F, 0x4A, 0x8B, 0xFF, 0x7E, 0x96};

bool ReadFile(const char* path, std::string& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The raw bytes of every message of `bytes`; false unless it ends cleanly.
bool SplitMessages(std::string& bytes, std::vector<std::string>& msgs) {
  if (bytes.empty()) return true;
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!in) return false;
  cXPMsg msg;
  int rc;
  while ((rc = msg.ReadMsg(in, stderr)) == RC_OK)
    msgs.push_back(bytes.substr(msg.OfsStart(), msg.OfsEnde() - msg.OfsStart()));
  std::fclose(in);
  return rc == RC_EOF;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR BUFFER...\n", argv[0]);
    return 1;
  }
  const std::string out = argv[1];
  for (const char* sub : {"", "/messages", "/readmsg", "/msgloop"}) mkdir((out + sub).c_str(), 0755);

  bool ok = true;
  size_t option = 0;
  for (int a = 2; a < argc; ++a) {
    std::string bytes;
    std::vector<std::string> msgs;
    if (!ReadFile(argv[a], bytes) || !SplitMessages(bytes, msgs)) {
      std::fprintf(stderr, "fuzz_seeds: cannot read the buffer %s\n", argv[a]);
      ok = false;
      continue;
    }
    const std::string base = BaseName(argv[a]);
    for (size_t i = 0; i < msgs.size(); ++i) {
      std::string run;
      for (size_t j = i; j < msgs.size() && j < i + kRun; ++j) run += msgs[j];
      const std::string id = base + "_" + std::to_string(i);
      const char mode = static_cast<char>(i & 1);  // seekable or pipe
      ok &= WriteFile(out + "/messages/" + id, msgs[i]);
      ok &= WriteFile(out + "/messages/" + id + "_run", run);
      ok &= WriteFile(out + "/readmsg/" + id, mode + msgs[i]);
      ok &= WriteFile(out + "/readmsg/" + id + "_run", mode + run);
      const char opt = static_cast<char>(kOptions[option++ % sizeof kOptions]);
      ok &= WriteFile(out + "/msgloop/" + id, opt + run);
    }
    // The whole buffer once, tested with news, duplicates and sorting.
    ok &= WriteFile(out + "/msgloop/" + base + "_all", static_cast<char>(0x0E) + bytes);
  }
  return ok ? 0 : 1;
}
