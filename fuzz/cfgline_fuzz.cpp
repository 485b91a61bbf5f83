// Drives the configuration line parser with arbitrary bytes, and the two
// file passes with the same bytes as a whole file.  Besides the sanitizers
// it checks what the parser promises about a parsed entry.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/cfgfile.h"
#include "config/parms.h"

namespace {

bool IsBreak(char c) { return c == ' ' || c == '\t' || c == '=' || c == ';'; }

void CheckLine(const std::string& line) {
  std::string key, value;
  bool hasValue = false;
  const CfgLineKind kind = ParseCfgLine(line.c_str(), 1, true, key, hasValue, value);
  if (kind != kCfgEntry) return;
  if (key.empty()) __builtin_trap();
  for (char c : key)
    if (IsBreak(c)) __builtin_trap();
  if (!hasValue && !value.empty()) __builtin_trap();
  if (!value.empty() && (value.back() == ' ' || value.back() == '\t')) __builtin_trap();
  if (value.size() > line.size()) __builtin_trap();
}

const std::string& TempName() {
  static std::string name = [] {
    char tmpl[] = "/tmp/cfgline_fuzz_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(tmpl);
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Every line of the input on its own, as the reader would hand it over.
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    CheckLine(bytes.substr(start, end - start).c_str());
    start = end + 1;
  }

  // The whole input as a configuration file.
  FILE* f = std::fopen(TempName().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string logname;
  ReadCfgLogfile(TempName().c_str(), logname);
  Parms rec;
  readcfgfile(TempName().c_str(), rec);
  // Removed after each input: libFuzzer ends without running atexit.
  std::remove(TempName().c_str());
  for (const WhitelistEntry& e : rec.whitelist)
    if (e.key.empty() || e.value.empty()) __builtin_trap();
  return 0;
}
