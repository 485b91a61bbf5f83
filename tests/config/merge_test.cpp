// Command line plus configuration file: which side wins for each field of
// the merged record, as the parameter dump shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/args.h"
#include "config/cfgfile.h"
#include "config/parms.h"
#include "support/scratchlog.h"
#include "support/testutil.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;

struct Case {
  std::vector<std::string> options;  // before "-c<file>" and the buffer name
  std::string cfg;                   // configuration file text
  std::string line;                  // expected line of the dump
};

// Runs command line, configuration file (written to `dir`) and merge
// in-process with a scratch log; returns the lines of the "--- DestParms ---" block.
std::vector<std::string> MergedDump(const TempDir& dir, const Case& c) {
  const std::string cfgPath = dir.file("veska.cfg");
  WriteFile(cfgPath, c.cfg);
  testutil::ScratchLog scratchLog;
  EXPECT_TRUE(scratchLog.IsOpen());

  std::vector<std::string> args = c.options;
  args.push_back("-c" + cfgPath);
  bool dump = false;
  for (const std::string& o : c.options) dump = dump || o.rfind("-x", 0) == 0;
  if (!dump) args.push_back("buffer.zer");
  testutil::Argv argv(args);

  Parms cmdparms, cfgparms, dest;
  int firstBuffer = 0;
  ::testing::internal::CaptureStderr();
  const bool scanned = scan_args(argv.argc(), argv.argv(), cmdparms, firstBuffer, "");
  const bool read = readcfgfile(cfgPath.c_str(), cfgparms);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(scanned) << err;
  EXPECT_TRUE(read) << err;
  EXPECT_TRUE(merge_parms(dest, cmdparms, true, cfgparms));

  std::vector<std::string> block;
  std::istringstream log(scratchLog.Text());
  std::string l;
  bool in = false;
  while (std::getline(log, l)) {
    if (l == "--- DestParms ---") in = true;
    else if (in && l + "\n" == kSeparatorLine) break;
    else if (in) block.push_back(l);
  }
  return block;
}

TEST(MergeParms, EachFieldTakesTheRightSide) {
  const Case cases[] = {
      // dbname: command line, else configuration, else spam.db
      {{"-t", "-dcmd.db"}, "DBNAME = cfg.db\n", "dbname      : <cmd.db>"},
      {{"-t"}, "DBNAME = cfg.db\n", "dbname      : <cfg.db>"},
      {{"-t"}, "", "dbname      : <spam.db>"},
      // dbpages
      {{"-t", "-p100"}, "DBMEMPAGES = 200\n", "dbpages     : <100>"},
      {{"-t"}, "DBMEMPAGES = 200\n", "dbpages     : <200>"},
      {{"-t"}, "", "dbpages     : <-1>"},
      // trace levels: command line, else configuration, else the default
      {{"-t", "-y0"}, "TRACEBEWERTUNG = 2\n", "stflags     : <1> TRC_TSTNOTRACE "},
      {{"-t"}, "TRACEBEWERTUNG = 2\n", "stflags     : <4> TRC_TSTALLMSG "},
      {{"-g"}, "", "stflags     : <2> TRC_TSTSPAMMSG "},
      {{"-a", "-z0"}, "TRACEREG = 1\n", "wtflags     : <1> TRC_REGNOTRACE "},
      {{"-g"}, "TRACEREG = 1\n", "wtflags     : <2> TRC_REGWORDS "},
      // betpraefix and sqltracefile: command line, else configuration, any mode
      {{"-t", "-u", "-hcmd"}, "BETPRAEFIX = cfg\n", "betpraefix  : <cmd>"},
      {{"-g"}, "BETPRAEFIX\n", "betpraefix  : <*** SPAM *** >"},
      {{"-t", "-lcmd.sql"}, "SQLTRACEFILE = cfg.sql\n", "sqltracefile: <cmd.sql>"},
      {{"-g"}, "SQLTRACEFILE = cfg.sql\n", "sqltracefile: <cfg.sql>"},
      // spamsepfile and logbrett: the configuration's only when filtering
      {{"-t", "-u", "-wcmd.zer"}, "SPAMSEPFILE = cfg.zer\n", "spamsepfile : <cmd.zer>"},
      {{"-t", "-u"}, "SPAMSEPFILE = cfg.zer\n", "spamsepfile : <cfg.zer>"},
      {{"-t"}, "SPAMSEPFILE = cfg.zer\n", "spamsepfile : <>"},
      {{"-t", "-u", "-m/cmd"}, "LOGBRETT = /cfg\n", "logbrett    : </cmd>"},
      {{"-a", "-u"}, "LOGBRETT\n", "logbrett    : </VESKA-Log>"},
      {{"-g"}, "LOGBRETT = /cfg\n", "logbrett    : <>"},
      // dupefile and logdomain: configuration only, only when filtering
      {{"-t", "-u"}, "DUPEFILE = dupes.zer\n", "dupefile    : <dupes.zer>"},
      {{"-t"}, "DUPEFILE = dupes.zer\n", "dupefile    : <>"},
      {{"-a", "-u"}, "LOGDOMAIN = example.de\n", "logdomain   : <example.de>"},
      {{"-b"}, "LOGDOMAIN = example.de\n", "logdomain   : <>"},
      // spamfile: the configuration's in test, bad registration or autolearn
      {{"-t", "-scmd.zer"}, "SPAMFILE = cfg.zer\n", "spamfile    : <cmd.zer>"},
      {{"-t"}, "SPAMFILE\n", "spamfile    : <spam.zer>"},
      {{"-b"}, "SPAMFILE = cfg.zer\n", "spamfile    : <cfg.zer>"},
      {{"-g"}, "SPAMFILE = cfg.zer\n", "spamfile    : <>"},
      // dbdumpfile: command line only
      {{"-xdump.txt"}, "", "dbdumpfile  : <dump.txt>"},
      // switches from the configuration
      {{"-t"}, "CONSISTENT = nein\nFILTERNEWS = ja\n",
       "flags       : <769> ARG_TEST ARG_NOCONSIST ARG_HANDLENEWS "},
      {{"-x"}, "CONSISTENT = nein\nFILTERNEWS = ja\n", "flags       : <128> ARG_DUMPDB "},
      {{"-t", "-u"}, "DUPECHECK = ja\n", "flags       : <2113> ARG_TEST ARG_OVERWRITE ARG_DUPECHECK "},
      {{"-t"}, "DUPECHECK = ja\n", "flags       : <1> ARG_TEST "},
      // sort headers: command line, else configuration when filtering
      {{"-t", "-u", "-eBET"}, "PUFFERSORT = EMP\n", "PufferSort  : <BET>"},
      {{"-t", "-u"}, "PUFFERSORT\n", "PufferSort  : <EMP:BET:EDA>"},
      {{"-t", "-u"}, "PUFFERSORT\n", "flags       : <1089> ARG_TEST ARG_OVERWRITE ARG_SORTPUFFER "},
      {{"-t"}, "PUFFERSORT\n", "PufferSort  : <>"},
      // reorganisation ages: only in test or autolearn mode
      {{"-t"}, "DUPEREORG = 7\n", "dupereorg   : <7>"},
      {{"-t", "-y1"}, "", "dupereorg   : <30>"},
      {{"-g"}, "DUPEREORG = 7\n", "dupereorg   : <0>"},
      {{"-a"}, "WORDSREORG = 5\n", "wordsreorg  : <5>"},
      {{"-t"}, "", "wordsreorg  : <0>"},
      {{"-g"}, "WORDSREORG = 5\n", "wordsreorg  : <0>"},
      // configuration only
      {{"-t"}, "DBPREREAD = ja\n", "dbpreread   : <True>"},
      {{"-g"}, "WHITELIST = abs:x@y.de\nWHITELIST = msg:Hallo\n", "whitelist   : <ABS>: <X@Y.DE>"},
      {{"-g"}, "WHITELIST = abs:x@y.de\nWHITELIST = msg:Hallo\n", "whitelist   : <MSG>: <HALLO>"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::vector<std::string> block = MergedDump(dir, c);
    std::string shown;
    for (const std::string& l : block) shown += l + "\n";
    EXPECT_NE(std::find(block.begin(), block.end(), c.line), block.end())
        << "options " << ::testing::PrintToString(c.options) << " cfg <" << c.cfg << ">\nwant " << c.line
        << "\ndump:\n" << shown;
  }
}

}  // namespace
