// Drives the command line: the input, split at NUL bytes, is the argument
// list behind the program name.  It goes through the early scan, the full
// validation and the merge with an empty configuration, as main does, and
// the merged record is written to the (discarded) log.  A command line that
// is accepted must name exactly one mode and put its buffer names behind
// the options.
// Run with -close_fd_mask=3: the usage text and the errors go to the
// console.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/args.h"
#include "config/parms.h"

namespace {

constexpr size_t kMaxArgs = 64;

int Bits(uint32_t v) { return __builtin_popcount(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool logOpen = g_LogFile.Reopen("/dev/null", "a", true, 0) == 0;
  (void)logOpen;

  std::vector<std::string> args = {"veska"};
  std::string piece;
  for (size_t i = 0; i < size && args.size() < kMaxArgs; ++i) {
    if (data[i] == 0) {
      args.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(data[i]));
    }
  }
  if (!piece.empty() && args.size() < kMaxArgs) args.push_back(piece);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  std::string cfgName, logName;
  PreScanOption(argc, argv.data(), 'c', cfgName);
  PreScanOption(argc, argv.data(), 'o', logName);

  Parms cmd, cfg, dest;
  int firstBuffer = argc;
  if (!scan_args(argc, argv.data(), cmd, firstBuffer, "")) return 0;
  if (Bits(cmd.flags & (ARG_MODEMASK)) != 1) std::abort();
  if (firstBuffer < 1 || firstBuffer > argc) std::abort();
  for (int i = 1; i < firstBuffer; ++i)
    if (argv[i][0] != '-') std::abort();
  if (firstBuffer == argc && !(cmd.flags & ARG_DUMPDB)) std::abort();
  merge_parms(dest, cmd, false, cfg);
  DumpParms("fuzz", dest);
  return 0;
}
