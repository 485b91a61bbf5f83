// Parms is the run-parameter record.  Three exist: cmdparms (command line),
// cfgparms (configuration file) and DestParms (the merge), and after the
// merge only DestParms is read.  A Parms owns its sort-header list and its
// whitelist; copying copies both, Reset() empties them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/copyptr.h"

// flags: mode and switches
constexpr uint32_t ARG_TEST = 0x001;
constexpr uint32_t ARG_REGGOOD = 0x002;
constexpr uint32_t ARG_REGBAD = 0x004;
constexpr uint32_t ARG_DEREGGOOD = 0x008;
constexpr uint32_t ARG_DEREGBAD = 0x010;
constexpr uint32_t ARG_AUTOREGBAD = 0x020;
constexpr uint32_t ARG_OVERWRITE = 0x040;
constexpr uint32_t ARG_DUMPDB = 0x080;
constexpr uint32_t ARG_NOCONSIST = 0x100;
constexpr uint32_t ARG_HANDLENEWS = 0x200;
constexpr uint32_t ARG_SORTPUFFER = 0x400;
constexpr uint32_t ARG_DUPECHECK = 0x800;
constexpr uint32_t ARG_MODEMASK = 0x0BF;  // the mode flags
constexpr uint32_t ARG_MASKCMD = 0x0FF;   // only the command line sets these
constexpr uint32_t ARG_TESTMODES = 0x021;     // test or autolearn
constexpr uint32_t ARG_TESTBADMODES = 0x025;  // test, bad registration or autolearn

// stflags: trace level of the spamicity test
constexpr uint32_t TRC_TSTNOTRACE = 1;
constexpr uint32_t TRC_TSTSPAMMSG = 2;
constexpr uint32_t TRC_TSTALLMSG = 4;
// wtflags: trace level of (de-)registration
constexpr uint32_t TRC_REGNOTRACE = 1;
constexpr uint32_t TRC_REGWORDS = 2;

// What an option or key given without a value stands for, and the
// database name when none is given at all.
constexpr const char* kDefaultSortHeaders = "EMP:BET:EDA";
constexpr const char* kDefaultBetPraefix = "*** SPAM *** ";
constexpr const char* kDefaultLogBrett = "/VESKA-Log";
constexpr const char* kDefaultSpamFile = "spam.zer";
constexpr const char* kDefaultDbName = "spam.db";

// Header names to sort the result buffer by, split at `separator`.  A
// plain value.
struct SortHeaderList {
  std::vector<std::string> headers;
  char separator = ':';
};

// One whitelist entry: header name (or MSG for the body) and value, both
// upper-cased when read from the configuration file.  A plain value.
struct WhitelistEntry {
  std::string key;
  std::string value;
};

// A plain value record: owns its strings and lists, copies copy them.  The
// rule methods below are the one place of the rules they name.
struct Parms {
  uint32_t flags = 0;
  uint32_t stflags = 0;
  uint32_t wtflags = 0;
  std::string dbname;
  int32_t dbpages = -1;
  std::string spamfile;
  std::string dbdumpfile;
  std::string sqltracefile;
  std::string spamsepfile;
  cCopyPtr<SortHeaderList> PufferSort;  // none when not sorting
  std::string betpraefix;
  std::string logbrett;
  std::string logdomain;
  std::string dupefile;
  std::vector<WhitelistEntry> whitelist;
  int32_t dupereorg = -1;
  int32_t wordsreorg = -1;
  bool dbpreread = false;
  // Seconds to wait for a database locked by another run; -1 (unset)
  // means the layer's default.  Configuration file only; not in the dump.
  int32_t dbtimeout = -1;

  // Back to the reset state: every field as constructed, lists destroyed.
  void Reset();

  // Test or autolearn mode: the messages are tested.
  bool TestMode() const { return (flags & ARG_TESTMODES) != 0; }
  // Test mode with -u: the buffers are replaced by their filtered copies.
  bool FilterMode() const { return TestMode() && (flags & ARG_OVERWRITE) != 0; }
  // Test, bad registration or autolearn mode.
  bool TestOrBadMode() const { return (flags & ARG_TESTBADMODES) != 0; }
  // Whether a message is tested and registered at all: every mail, news
  // only with -n.
  bool HandlesMessage(bool isMail) const { return isMail || (flags & ARG_HANDLENEWS) != 0; }
};

// Writes the record to the log, framed by separator lines.
void DumpParms(const char* title, const Parms& p);

// Merges command line and configuration into dest (see merge rules).
// Always returns true.
bool merge_parms(Parms& dest, const Parms& cmd, bool haveCfgFile, const Parms& cfg);
