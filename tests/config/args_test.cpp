// The command line: every option, its misuse messages, the combination
// rules applied after the options, the sort-header list and the usage text.
#include "config/args.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/version.h"
#include "support/scratchlog.h"
#include "support/testutil.h"

namespace {

using testutil::Argv;

struct ScanResult {
  bool ok = false;
  std::string err;
  Parms parms;
  int firstBuffer = -1;
};

// Builds an argv whose element 0 is the program name "veska", as the log tests show, so the given
// arguments start at index 1. Runs one scan_args call and collects its verdict, everything it
// wrote to stderr, the filled record and the first-buffer index.
ScanResult Scan(const std::vector<std::string>& args) {
  Argv a(args);
  ScanResult r;
  // Capture starts before the call so that warnings and the closing banner are collected too;
  // GetCapturedStderr both ends the capture and returns the text.
  testing::internal::CaptureStderr();
  r.ok = scan_args(a.argc(), a.argv(), r.parms, r.firstBuffer, sqlite3_libversion());
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// An accepted scan writes this as the last thing on stderr: kBanner framed by one newline before
// it and a blank line after it. Every accepted case expects its warnings followed directly by this
// text.
std::string Banner() { return std::string("\n") + kBanner + "\n\n"; }

// Used only to label failures. Each argument gets a trailing blank, so {"-t", "p"} becomes "-t p
// ".
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + " ";
  return s;
}

// ---------------------------------------------------------------------------
// Refused command lines: the exact message, nothing else on stderr.

struct RefusedCase {
  std::vector<std::string> args;
  // This is the whole of stderr, not a fragment. A refused scan prints its one message and no
  // banner.
  std::string err;
};

// The message is the same whichever two mode letters meet, and also when -x meets another mode.
const char* const kModeMsg = "VESKA: nur ein Flag -t -a -g -b -G -B -x ist zulaessig\n";

// The table covers misuse of each option family, repeated options, unknown letters, a missing
// buffer name, the combination checks and the sort-header list. Each row runs through a fresh
// scan.
TEST(ScanArgs, RefusedCommandLines) {
  const std::vector<RefusedCase> cases = {
      // Mode options: a value behind the letter, then a second mode.
      {{"-tx", "p"}, "flag -t falsch benutzt\n"},
      {{"-a1", "p"}, "flag -a falsch benutzt\n"},
      {{"-gg", "p"}, "flag -g falsch benutzt\n"},
      {{"-G0", "p"}, "flag -G falsch benutzt\n"},
      {{"-b-", "p"}, "flag -b falsch benutzt\n"},
      {{"-Bx", "p"}, "flag -B falsch benutzt\n"},
      {{"-t", "-t", "p"}, kModeMsg},
      {{"-t", "-a", "p"}, kModeMsg},
      {{"-g", "-B", "p"}, kModeMsg},
      {{"-x", "-G"}, kModeMsg},
      {{"-b", "-xdump"}, kModeMsg},
      {{"-t", "-tx", "p"}, "flag -t falsch benutzt\n"},
      // Switches.
      {{"-u", "-u", "p"}, "Flag '-u' nur einmal zulaessig\n"},
      {{"-ux", "p"}, "flag -u falsch benutzt\n"},
      {{"-k1", "p"}, "flag -k falsch benutzt\n"},
      {{"-n", "-n", "p"}, "Flag '-n' nur einmal zulaessig\n"},
      {{"-nn", "p"}, "flag -n falsch benutzt\n"},
      {{"-f", "-fx", "p"}, "Flag '-f' nur einmal zulaessig\n"},
      {{"-t", "-u", "-e", "-eEMP", "p"}, "Flag -e nur einmal zulaessig\n"},
      // Options taken before the log opens are only checked here.
      {{"-oa.log", "-ob.log", "p"}, "Flag -o nur einmal zulaessig\n"},
      {{"-oa.log", "-o", "p"}, "Flag -o nur einmal zulaessig\n"},
      {{"-o", "p"}, "Flag -o muss im Format -oTracedatei angegeben werden\n"},
      {{"-ca.cfg", "-cb.cfg", "p"}, "Flag -c nur einmal zulaessig\n"},
      {{"-c", "p"}, "Flag -c muss im Format -cConfigdatei angegeben werden\n"},
      // Options with a value.
      {{"-da.db", "-db.db", "p"}, "Flag -d nur einmal zulaessig\n"},
      {{"-d", "p"}, "Flag -d muss im Format -dDatenbankname angegeben werden\n"},
      {{"-wa", "-wb", "p"}, "Flag -w nur einmal zulaessig\n"},
      {{"-w", "p"}, "Flag -w muss im Format -wNameSpamFile angegeben werden\n"},
      {{"-la", "-lb", "p"}, "Flag -l nur einmal zulaessig\n"},
      {{"-l", "p"}, "Flag -l muss im Format -lDateiname angegeben werden\n"},
      {{"-m", "-m/X", "p"}, "Flag -m nur einmal zulaessig\n"},
      {{"-s", "-sx.zer", "p"}, "Flag -s nur einmal zulaessig\n"},
      {{"-h", "-h#", "p"}, "Flag -h nur einmal zulaessig\n"},
      {{"-p60", "-p70", "p"}, "Flag -p nur einmal zulaessig\n"},
      {{"-p", "p"}, "Flag -p muss im Format -pPageZahl angegeben werden\n"},
      {{"-p49", "p"}, "Anzahl Pages bei Parameter -p muss >= 50 sein\n"},
      {{"-pabc", "p"}, "Anzahl Pages bei Parameter -p muss >= 50 sein\n"},
      {{"-p-100", "p"}, "Anzahl Pages bei Parameter -p muss >= 50 sein\n"},
      {{"-p4x9", "p"}, "Anzahl Pages bei Parameter -p muss >= 50 sein\n"},
      // Trace levels.
      {{"-y1", "-y2", "p"}, "Flag '-y' nur einmal zulaessig\n"},
      {{"-y", "p"}, "Flag '-y' muss in der Form -y{0|1|2} angegeben werden\n"},
      {{"-y3", "p"}, "Flag '-y' muss in der Form -y{0|1|2} angegeben werden\n"},
      {{"-y1x", "p"}, "Flag '-y' muss in der Form -y{0|1|2} angegeben werden\n"},
      {{"-y12", "p"},
       "Flag '-y': von den Auspraegungen '0', '1' oder '2' darf nur eine angegeben werden\n"},
      {{"-y00", "p"},
       "Flag '-y': von den Auspraegungen '0', '1' oder '2' darf nur eine angegeben werden\n"},
      {{"-z1", "-z0", "p"}, "Flag '-z' nur einmal zulaessig\n"},
      {{"-z", "p"}, "Flag '-z' muss in der Form -z{0|1} angegeben werden\n"},
      {{"-z2", "p"}, "Flag '-z' muss in der Form -z{0|1} angegeben werden\n"},
      {{"-z01", "p"}, "Flag '-z': von den Auspraegungen '0' oder '1' darf nur eine angegeben werden\n"},
      // Unknown letters, with the whole argument.
      {{"-", "p"}, "VESKA: Ungueltiges flag '-'\n"},
      {{"-q", "p"}, "VESKA: Ungueltiges flag '-q'\n"},
      {{"-T", "p"}, "VESKA: Ungueltiges flag '-T'\n"},
      {{"--help"}, "VESKA: Ungueltiges flag '--help'\n"},
      // The first error ends the scan; later arguments are not looked at.
      {{"-q", "-t", "-t", "-p1"}, "VESKA: Ungueltiges flag '-q'\n"},
      // No buffer name.
      {{"-t"}, "Puffername fehlt\n"},
      {{"-u", "-k", "-dspam.db"}, "Puffername fehlt\n"},
      {{"-fwhatever"}, "Puffername fehlt\n"},
      // Combination rules that refuse.
      {{"-x", "-u"}, "Ungueltige Parameterkombination mit -x\n"},
      {{"-x", "-k"}, "Ungueltige Parameterkombination mit -x\n"},
      {{"-x", "-n"}, "Ungueltige Parameterkombination mit -x\n"},
      {{"-x", "-y1"}, "Ungueltige Parameterkombination mit -x\n"},
      {{"-x", "-z0"}, "Ungueltige Parameterkombination mit -x\n"},
      {{"-x", "-e"}, "Ungueltige Parameterkombination mit -x\n"},
      {{"-g", "-e", "p"}, "SortFlag -e nur sinnvoll bei -t / -a und -u)\n"},
      {{"-t", "-e", "p"}, "SortFlag -e nur gueltig mit gesetztem Schalter -u\n"},
      {{"-a", "-eEMP", "p"}, "SortFlag -e nur gueltig mit gesetztem Schalter -u\n"},
      {{"-t", "-wsep.zer", "p"}, "Flag -w nur sinnvoll bei -t / -a und -u)\n"},
      {{"-g", "-u", "-wsep.zer", "p"},
       "Flag -u wurde ignoriert (nur bei -t und -a sinnvoll)\n"
       "Flag -w nur sinnvoll bei -t / -a und -u)\n"},
      // Sort-header lists.
      {{"-t", "-u", "-eEMP:emp", "p"},
       "Jeder Header bei Flag -e (puffersort) darf nur einmal angegeben werden, Header 'EMP'\n"},
      {{"-t", "-u", "-eBET:EMP:EDA:Emp", "p"},
       "Jeder Header bei Flag -e (puffersort) darf nur einmal angegeben werden, Header 'EMP'\n"},
      {{"-t", "-u", "-eEM1", "p"},
       "Ungueltiges Zeichen: '1' im Header 'EM1' bei Flag -e (puffersort)\n"},
      {{"-t", "-u", "-eEMP:B T", "p"},
       "Ungueltiges Zeichen: ' ' im Header 'B T' bei Flag -e (puffersort)\n"},
      {{"-t", "-u", "-eEMP:B\x84T", "p"},
       "Ungueltiges Zeichen: '\x84' im Header 'B\x84T' bei Flag -e (puffersort)\n"},
      {{"-t", "-u", "-eEMP:", "p"},
       "Flag -e (puffersort) muss im Format -eheader1:header2... angegeben werden\n"
       "Leere Header sind nicht zulaessig\n"},
      {{"-t", "-u", "-e:EMP", "p"},
       "Flag -e (puffersort) muss im Format -eheader1:header2... angegeben werden\n"
       "Leere Header sind nicht zulaessig\n"},
      {{"-t", "-u", "-eEMP::BET", "p"},
       "Flag -e (puffersort) muss im Format -eheader1:header2... angegeben werden\n"
       "Leere Header sind nicht zulaessig\n"},
      // An empty piece is reported before a bad character in another one.
      {{"-t", "-u", "-eE1::BET", "p"},
       "Flag -e (puffersort) muss im Format -eheader1:header2... angegeben werden\n"
       "Leere Header sind nicht zulaessig\n"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE attaches the joined command line to any failure inside this iteration, so a
    // failing row can be identified.
    SCOPED_TRACE(Join(c.args));
    ScanResult r = Scan(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, c.err);
  }
}

// ---------------------------------------------------------------------------
// Accepted command lines: warnings, the record and the first buffer index.

struct AcceptedCase {
  std::vector<std::string> args;
  std::string warnings;
  uint32_t flags = 0;
  // This is the argv index of the first buffer name, counting argv[0]. For example, {"-t", "p"}
  // gives 2. With -x and no buffer it equals argc: {"-x"} gives 2.
  int firstBuffer = 0;
  // Expected record fields beyond the flags (checked when set).
  uint32_t stflags = 0;
  uint32_t wtflags = 0;
  std::string spamfile;
  std::string logbrett;
  std::string betpraefix;
  // -1 is what a reset record holds when -p is not given, as StartsFromTheResetStateEachTime
  // shows.
  int32_t dbpages = -1;
  std::string sort;  // headers joined by ':'
};

// Rebuilds the header list using the record's own separator and returns "" when no sort was set
// up. For example, headers {"EMP","BET","EDA"} with ':' give "EMP:BET:EDA".
std::string SortText(const Parms& p) {
  if (!p.PufferSort) return "";
  std::string s;
  for (size_t i = 0; i < p.PufferSort->headers.size(); ++i) {
    // The separator goes only between headers, so there is none before the first header or after
    // the last.
    if (i) s += p.PufferSort->separator;
    s += p.PufferSort->headers[i];
  }
  return s;
}

TEST(ScanArgs, AcceptedCommandLines) {
  const uint32_t T = ARG_TEST, U = ARG_OVERWRITE;
  std::vector<AcceptedCase> cases;
  // Returns a pointer to the case it just added so that an expected field can be set in the same
  // statement. The pointer must be used before the next add, because push_back may reallocate the
  // vector.
  auto add = [&](std::vector<std::string> args, std::string warn, uint32_t flags, int first) {
    AcceptedCase c;
    c.args = std::move(args);
    c.warnings = std::move(warn);
    c.flags = flags;
    c.firstBuffer = first;
    cases.push_back(std::move(c));
    return &cases.back();
  };
  // Test mode is the default; a buffer name ends the options for good.
  add({"p"}, "", T, 1);
  // Once "p" has been taken as a buffer, the following "-g" and an unknown "-q" are treated as
  // buffer names. No error is raised and the mode stays test.
  add({"p", "-g", "-q"}, "", T, 1);
  // A leading '/' does not start an option, so an absolute path is a buffer name.
  add({"/home/point/spool/puffer.zer"}, "", T, 1);
  // Further buffer names do not move the first-buffer index: "q" sits at 3, but the index stays 2.
  add({"-t", "/abs/puffer.zer", "q"}, "", T, 2);
  // Each mode letter on its own replaces the default test bit with its own bit.
  for (auto [opt, bit] : std::vector<std::pair<std::string, uint32_t>>{
           {"-t", ARG_TEST}, {"-a", ARG_AUTOREGBAD}, {"-g", ARG_REGGOOD}, {"-G", ARG_DEREGGOOD},
           {"-b", ARG_REGBAD}, {"-B", ARG_DEREGBAD}})
    add({opt, "p"}, "", bit, 2);
  // -x with or without a file, with text options, and without a buffer.
  add({"-x"}, "", ARG_DUMPDB, 2);
  // The texts of -x, -d and -l are taken, and -p50 sets the page count. No buffer is needed, so
  // the index is 5, one past the last argument.
  add({"-xdump.txt", "-dmy.db", "-p50", "-lsql.trc"}, "", ARG_DUMPDB, 5)->dbpages = 50;
  // Switches.
  add({"-t", "-u", "p"}, "", T | U, 3);
  // A repeated -k is accepted, while a repeated -u, -n or -f is refused in the other table.
  add({"-k", "-k", "p"}, "", T | ARG_NOCONSIST, 3);
  add({"-n", "p"}, "", T | ARG_HANDLENEWS, 2);
  // Text behind -f is accepted and ignored, but it still counts as a use of -f: "-f" followed by
  // "-fx" is refused as a repeat.
  add({"-t", "-u", "-fjunk", "p"}, "", T | U | ARG_DUPECHECK, 4);
  add({"-a", "-u", "-f", "p"}, "", ARG_AUTOREGBAD | U | ARG_DUPECHECK, 4);
  // -o and -c are accepted here but set no flag. Their values are read by PreScanOption.
  add({"-ofoo.log", "-cbar.cfg", "p"}, "", T, 3);
  // Warnings that correct the record.
  add({"-g", "-u", "p"}, "Flag -u wurde ignoriert (nur bei -t und -a sinnvoll)\n", ARG_REGGOOD, 3);
  // Without -u, -f is dropped with a warning and ARG_DUPECHECK does not appear in the flags.
  add({"-t", "-f", "p"}, "Flag -f wurde ignoriert, nur sinnvoll bei -t / -a und -u\n", T, 3);
  // The warnings come in a fixed order (s, u, f, y, m) set by the combination checks, not in the
  // command-line order u, f, y, m, s. All five corrections leave only the mode bit, and the -y
  // trace level is cleared as well.
  add({"-G", "-u", "-f", "-y1", "-m", "-s", "p"},
      "Flag -s wurde ignoriert (nur bei -t, -a und -b sinnvoll)\n"
      "Flag -u wurde ignoriert (nur bei -t und -a sinnvoll)\n"
      "Flag -f wurde ignoriert, nur sinnvoll bei -t / -a und -u\n"
      "Flag -y wurde ignoriert (nur bei -t und -a sinnvoll)\n"
      "Flag -m ignoriert, nur sinnvoll bei -t / -a und -u\n",
      ARG_DEREGGOOD, 7);
  // -m: the default board, kept only when filtering.
  add({"-m", "p"}, "Flag -m ignoriert, nur sinnvoll bei -t / -a und -u\n", T, 2);
  add({"-t", "-u", "-m", "p"}, "", T | U, 4)->logbrett = "/VESKA-Log";
  add({"-a", "-u", "-m/MEIN/LOG", "p"}, "", ARG_AUTOREGBAD | U, 4)->logbrett = "/MEIN/LOG";
  // -s: default name; kept in test, autolearn and bad registration.
  add({"-s", "p"}, "", T, 2)->spamfile = "spam.zer";
  add({"-b", "-s", "p"}, "", ARG_REGBAD, 3)->spamfile = "spam.zer";
  add({"-a", "-sx.zer", "p"}, "", ARG_AUTOREGBAD, 3)->spamfile = "x.zer";
  add({"-g", "-s", "p"}, "Flag -s wurde ignoriert (nur bei -t, -a und -b sinnvoll)\n", ARG_REGGOOD, 3);
  // -h: default prefix with its trailing blank.
  add({"-h", "p"}, "", T, 2)->betpraefix = "*** SPAM *** ";
  add({"-h### SPAM ###", "p"}, "", T, 2)->betpraefix = "### SPAM ###";
  // -p: leading digits; a huge number is capped.
  add({"-p50", "p"}, "", T, 2)->dbpages = 50;
  add({"-p123abc", "p"}, "", T, 2)->dbpages = 123;
  add({"-p99999999999999", "p"}, "", T, 2)->dbpages = INT32_MAX;
  // Trace levels.
  add({"-y0", "p"}, "", T, 2)->stflags = TRC_TSTNOTRACE;
  add({"-y1", "p"}, "", T, 2)->stflags = TRC_TSTSPAMMSG;
  add({"-a", "-y2", "p"}, "", ARG_AUTOREGBAD, 3)->stflags = TRC_TSTALLMSG;
  add({"-a", "-z1", "p"}, "", ARG_AUTOREGBAD, 3)->wtflags = TRC_REGWORDS;
  add({"-g", "-z0", "p"}, "", ARG_REGGOOD, 3)->wtflags = TRC_REGNOTRACE;
  // -z is dropped with a warning whenever the mode is test, whether -t was written or test is the
  // default.
  add({"-t", "-z1", "p"}, "Flag -z wurde ignoriert (nicht sinnvoll bei -t)\n", T, 3);
  add({"-z1", "p"}, "Flag -z wurde ignoriert (nicht sinnvoll bei -t)\n", T, 2);
  // Sorting.
  add({"-t", "-u", "-e", "p"}, "", T | U | ARG_SORTPUFFER, 4)->sort = "EMP:BET:EDA";
  add({"-a", "-u", "-eBET:X-Orig_To:eda", "p"}, "", ARG_AUTOREGBAD | U | ARG_SORTPUFFER, 4)->sort =
      "BET:X-Orig_To:eda";
  // -w adds no flag bit. Its file name lands in spamsepfile, which TextOptionsFillTheRecord
  // checks.
  add({"-t", "-u", "-wsep.zer", "p"}, "", T | U, 4);

  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    ScanResult r = Scan(c.args);
    // ASSERT_TRUE returns from the whole test, so a refused row stops all rows after it. The
    // streamed stderr shows why it was refused.
    ASSERT_TRUE(r.ok) << r.err;
    // Stderr must be exactly the expected warnings followed by the banner, with nothing in
    // between.
    EXPECT_EQ(r.err, c.warnings + Banner());
    EXPECT_EQ(r.parms.flags, c.flags);
    EXPECT_EQ(r.firstBuffer, c.firstBuffer);
    EXPECT_EQ(r.parms.stflags, c.stflags);
    EXPECT_EQ(r.parms.wtflags, c.wtflags);
    EXPECT_EQ(r.parms.spamfile, c.spamfile);
    EXPECT_EQ(r.parms.logbrett, c.logbrett);
    EXPECT_EQ(r.parms.betpraefix, c.betpraefix);
    EXPECT_EQ(r.parms.dbpages, c.dbpages);
    EXPECT_EQ(SortText(r.parms), c.sort);
  }
}

TEST(ScanArgs, TextOptionsFillTheRecord) {
  // The text behind -x, -d and -l goes into dbdumpfile, dbname and sqltracefile, without the
  // option letter.
  ScanResult r = Scan({"-xdump.txt", "-dmy.db", "-lsql.trc"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.parms.dbdumpfile, "dump.txt");
  EXPECT_EQ(r.parms.dbname, "my.db");
  EXPECT_EQ(r.parms.sqltracefile, "sql.trc");

  r = Scan({"-t", "-u", "-wsep.zer", "p"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.parms.spamsepfile, "sep.zer");
}

// scan_args resets the record before filling it, so values from an earlier use (flags, dbname,
// dbpages) do not survive. Flags come back as ARG_TEST, the default mode.
TEST(ScanArgs, StartsFromTheResetStateEachTime) {
  Parms p;
  p.flags = ARG_REGGOOD | ARG_NOCONSIST;
  p.dbname = "old.db";
  p.dbpages = 77;
  Argv a({"p"});
  int first = 0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(scan_args(a.argc(), a.argv(), p, first, sqlite3_libversion()));
  // Only the reset is checked here, so the banner text that was captured is discarded.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.flags, ARG_TEST);
  EXPECT_EQ(p.dbname, "");
  EXPECT_EQ(p.dbpages, -1);
}

// ---------------------------------------------------------------------------
// The early scan for -c and -o.

TEST(PreScanOption, TakesTheFirstNonEmptyValueAnywhere) {
  // PreScanOption looks for the first argument that is '-' plus the letter with a non-empty value,
  // anywhere on the line. It matches case-sensitively, skips a bare "-c" and does not stop at
  // buffer names.
  struct Case {
    std::vector<std::string> args;
    char letter;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"-cveska.cfg", "p"}, 'c', "veska.cfg"},
      {{"p", "-cveska.cfg"}, 'c', "veska.cfg"},  // behind a buffer name too
      {{"-c", "-cb.cfg", "-cc.cfg"}, 'c', "b.cfg"},
      {{"-ocfg", "p"}, 'c', ""},
      {{"-Cx.cfg", "p"}, 'c', ""},
      {{"/cx.cfg", "p"}, 'c', ""},  // '/' starts a path, not an option
      {{"-o/var/log/v.log", "-ox"}, 'o', "/var/log/v.log"},
      {{}, 'o', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    Argv a(c.args);
    // The "stale" preset shows that the output is cleared when nothing matches, including for an
    // empty argument list.
    std::string out = "stale";
    PreScanOption(a.argc(), a.argv(), c.letter, out);
    EXPECT_EQ(out, c.want);
  }
}

// ---------------------------------------------------------------------------
// Where the messages go: stderr and the log, one exception stderr only.

class ScanArgsLog : public testing::Test {
 protected:
  // Asserting that the scratch log is open makes the log-content checks below meaningful.
  void SetUp() override { ASSERT_TRUE(m_log.IsOpen()); }
  std::string Log() const { return m_log.Text(); }
  testutil::ScratchLog m_log;
};

// On a refused line the log holds a separator, each argument with its index, and then the error.
// There is no closing separator.
TEST_F(ScanArgsLog, ArgumentsAndMessagesReachTheLog) {
  ScanResult r = Scan({"-t", "-q"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Log(), std::string(kSeparatorLine) +
                       "scan_args. Arg[0]:<veska>\n"
                       "scan_args. Arg[1]:<-t>\n"
                       "scan_args. Arg[2]:<-q>\n"
                       "VESKA: Ungueltiges flag '-q'\n");
}

// An accepted line ends the log with a second separator. The banner goes to stderr only.
TEST_F(ScanArgsLog, AcceptedLineEndsWithSeparatorAndBannerOnStderrOnly) {
  ScanResult r = Scan({"-g", "-u", "p"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Log(), std::string(kSeparatorLine) +
                       "scan_args. Arg[0]:<veska>\n"
                       "scan_args. Arg[1]:<-g>\n"
                       "scan_args. Arg[2]:<-u>\n"
                       "scan_args. Arg[3]:<p>\n"
                       "Flag -u wurde ignoriert (nur bei -t und -a sinnvoll)\n" +
                       kSeparatorLine);
}

// A repeated -z is the one message that reaches stderr but is never written to the log.
TEST_F(ScanArgsLog, SecondTraceRegOptionGoesToStderrOnly) {
  ScanResult r = Scan({"-z1", "-z1", "p"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "Flag '-z' nur einmal zulaessig\n");
  EXPECT_EQ(Log().find("nur einmal"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The program itself.

const char* const kUsageText =
    "\n"
    "VESKA v0.93.00 WIN32  Mar 27 2005\n"
    "\n"
    "usage: VESKA {-t|-a|-g|-G|-b|-B} [flags] ZConnect-Puffer [...]\n"
    "or:    VESKA -x[DumpFile] [flags]\n"
    "\n"
    "Flags:\n"
    "\n"
    "-t           testet Msgs in den Puffern und setzt Spam-Header (default)\n"
    "             (Header: X-VESKA-SPAMICITY und X-VESKA-SPAM-ID)\n"
    "-a           Autolearnmodus. Wie -t, zusaetzlich werden als Spam bewertete\n"
    "             Nachrichten automatisch als Spam in der Datenbank registriert\n"
    "-g           registriert Msgs in den Puffern als 'good'\n"
    "             eine eventuell vorhande Registrierung als Spam wird aufgehoben\n"
    "-b           registriert Msgs in den Puffern als 'bad'\n"
    "             eine eventuell vorhande Registrierung als 'good' wird aufgehoben\n"
    "-G           deregistriert Msgs in den Puffern als 'good'\n"
    "-B           deregistriert Msgs in den Puffern als 'bad'\n"
    "-u           Ueberschreiben des(r) zu testenden Puffer(s) mit den\n"
    "             Filterergebnissen. Nur bei -t und -a\n"
    "\n"
    "             -u muss also beim Einsatz als Filter gesetzt werden!\n"
    "\n"
    "-c[cfgfile]  Name der Konfigurationsdatei. Einige Einstellungen fuer einen\n"
    "             Filterlauf lassen sich nur in einer Konfigurationsdatei vornehmen\n"
    "             wie zB. Whitelist-Eintragungen\n"
    "-k           kein consistens-check (CRC32 ueber MSGID, oder wenn diese fehlt,\n"
    "             CRC32 ueber ABS/EMP und MsgBody). Nicht bei -t\n"
    "-n           auch News filtern/(de-)registrieren, ansonsten nur Mails.\n"
    "             (Mails werden an einem '@' im EMP/KOP/X-Orig-To/-Header erkannt)\n"
    "-f           Dupecheck, VESKA prueft wenn dieser Schalter gesetzt ist, ob die\n"
    "             aktuell bearbeitete Nachricht bereits frueher getestet wurde.\n"
    "             In diesem Fall wird diese Nachricht aus dem aktuellen Pollpaket\n"
    "             entfernt. Nur bei -t, -a und gesetztem Schalter -u\n"
    "-w{Datei}    nur in Verbindung mit -u und -a / -t. Als Spam erkannte Msg werden\n"
    "             nicht in den Ergebnispuffer geschrieben, sondern in die angegebene\n"
    "             Datei (diese wird dabei ueberschrieben). Damit ist es beispiels-\n"
    "             weise moeglich, einem nachfolgenden Programm zum Auspacken von\n"
    "             Dateianhaengen (Attachments) nur den Ergebnispuffer ohne Spam zu\n"
    "             uebergeben; die Spam-Msgs bekommt es so nicht zu sehen. Nach dem\n"
    "             Lauf koennen bei Bedarf die beiden erzeugten Puffer wieder\n"
    "             zusammen kopiert werden und einem Filterprogramm uebergeben werden\n"
    "-e[Header]   sortiert den Ergebnispuffer nach vorgebbaren Headerzeilen\n"
    "             Beispiel: -eEMP:BET:EDA sortiert den Puffer nach Brett, Betreff\n"
    "             und Erstelldatum. Wird BET als Sortierkriterium benutzt, werden\n"
    "             fuehrende 'RE:' und 'AW:' beim Sortieren nicht beruecksichtigt\n"
    "             Werden keine Header vorgegeben, werden EMP:BET:EDA als Default\n"
    "             benutzt. Nur bei -t, -a und gesetztem Schalter -u\n"
    "-h{praefix}  ist dieser Schalter gesetzt, wird bei als Spam bewerteten Msgs in\n"
    "             der Betreff-Zeile 'praefix' davorgesetzt. Default: '*** SPAM *** '\n"
    "             Enthaelt preafix Sonderzeichen, insbesondere Leerzeichen, sollte\n"
    "             der ganze Schalter in Hochkommata gesetzt werden: \"-h### SPAM ###\"\n"
    "             Der Schalter gilt nur in Verbindung mit -u und -a / -t\n"
    "-m{Brett}    in das angegebene Brett wird eine Protokollmail geschrieben.\n"
    "             Defaultbrett ist '/VESKA-Log'\n"
    "             Der Schalter gilt nur in Verbindung mit -u und -a / -t\n"
    "-p{Pages}    Anzahl Memory-Speicherpages zu je ca. 1.5 KB (default 2000 Pages)\n"
    "             (je mehr desto besser, 50000 Pages koennen sinnvoll sein)\n"
    "-d{DBName}   Name der Spamdatenbank (SQLite-Format, Version @VERSION@)\n"
    "             (Defaultname: spam.db)\n"
    "-o{Datei}    Name der Protokolldatei (Default: veska.log)\n"
    "-y{0|1|2}    Traceflag fuer die Spamicity Bewertung, 0 = kein Trace, 1 = tracen\n"
    "             der als Spam erkannten Msgs mit den 15 wichtigsten Worten,\n"
    "             2 = tracen der 15 wichtigsten Woerter auch bei Nicht-Spammsgs\n"
    "             default ist y1. Nur bei -t und -a\n"
    "-z{0|1}      Traceflag fuer die (De-) Registrierung von Msgs. 0 = kein Trace,\n"
    "             1 = Ausgabe aller Woerter, default ist keine Ausgabe. Nicht bei -t\n"
    "-s{Datei}    als Spam erkannte Msgs an 'Datei' anhaengen\n"
    "             (Defaultname: spam.zer). Nur bei -t, -a\n"
    "-l{Datei}    Name der Protokolldatei fuer abgesetzte Sql-Statements\n"
    "\n"
    "\n"
    "-x[Dumpfile] Dump aller Datenbanktabellen. Fehlt 'Dumpfile', erfolgt die\n"
    "             Ausgabe nach stdout\n"
    "\n"
    "Protokoll- und Traceinformationen werden in die Datei veska.log im\n"
    "Applikationsverzeichnis geschrieben. (der Schalter -o ueberschreibt diese\n"
    "Einstellung bei Bedarf)\n";

// Replaces the 9-character placeholder with the runtime SQLite library version. This is the only
// variable part of the usage text.
std::string ExpectedUsage() {
  std::string s = kUsageText;
  s.replace(s.find("@VERSION@"), 9, sqlite3_libversion());
  return s;
}

// RunVeska runs the program in the given directory. With no arguments at all, usage goes to
// stdout, nothing goes to stderr, and the exit code is 1.
TEST(CommandLineRun, WithoutArgumentsPrintsUsageAndFails) {
  testutil::TempDir dir;
  auto r = testutil::RunVeska({}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, ExpectedUsage());
  EXPECT_EQ(r.err, "");
}

TEST(CommandLineRun, BadOptionFailsWithMessageInLog) {
  testutil::TempDir dir;
  std::string log = dir.file("v.log");
  // -o comes first so that the log lands in the temporary directory. The refusal is reported on
  // stderr and in that log, and the log ends with the rc line.
  auto r = testutil::RunVeska({"-o" + log, "-t", "-y12", "p"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const char* msg =
      "Flag '-y': von den Auspraegungen '0', '1' oder '2' darf nur eine angegeben werden\n";
  EXPECT_EQ(r.err, msg);
  std::string text = testutil::ReadFile(log);
  EXPECT_NE(text.find(msg), std::string::npos);
  EXPECT_NE(text.find("returning with rc: Error(1)\n"), std::string::npos);
}

// All buffer names are checked before anything is opened; a missing one and
// a directory are both reported, and no database is created.
TEST(CommandLineRun, MissingBufferAndDirectoryAreBothReported) {
  testutil::TempDir dir;
  std::string missing = dir.file("fehlt.zer");
  std::string subdir = dir.file("verzeichnis");
  // A real directory is needed so that the directory check is reached as its own case.
  ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
  std::string log = dir.file("v.log");
  auto r = testutil::RunVeska({"-o" + log, "-t", "-u", missing, subdir}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  // Both problems are listed; the second line and the directory message are indented with a tab.
  // The banner before them shows that the scan itself was accepted.
  const std::string want = "Der Puffer <" + missing + "> existiert nicht\n" +
                           "\tFehler: No such file or directory\n" +
                           "\tDer Puffername <" + subdir + "> ist ein Verzeichnis\n";
  EXPECT_EQ(r.err, Banner() + want);
  // spam.db is the default database name, so its absence shows that nothing was opened.
  EXPECT_FALSE(testutil::FileExists(dir.file("spam.db")));
  std::string text = testutil::ReadFile(log);
  // The buffer messages stand directly before the closing rc line in the log.
  EXPECT_NE(text.find(want + "returning with rc: Error(1)\n"), std::string::npos);
}

// An absolute path starts with '/', which is no option sign here.
TEST(CommandLineRun, AbsolutePathIsABufferName) {
  testutil::TempDir dir;
  std::string missing = dir.file("puffer.zer");
  auto r = testutil::RunVeska({"-o" + dir.file("v.log"), "-t", missing}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  // The buffer is reported missing rather than the argument being refused as an option, which
  // shows '/' was not read as an option sign.
  EXPECT_EQ(r.err, Banner() + "Der Puffer <" + missing + "> existiert nicht\n" +
                       "\tFehler: No such file or directory\n");
}

}  // namespace
