/*
 * Writes a Parms record to the log and merges the command-line and configuration-file records into
 * the one record the run reads. DumpParms prints every field but dbtimeout, and for each of the
 * three flag words also the names of its set bits, looked up in the tables below. merge_parms
 * chooses one of two merge paths by whether a configuration file was read. With a file, dest is
 * reset and each field is taken from the command line, the file or a default, depending on the
 * mode the command-line flags set; the result is then dumped to the log.
 */
#include "config/parms.h"

#include "base/log.h"

// The member initialisers define the reset state, so a fresh record is
// copied over this one.
void Parms::Reset() { *this = Parms(); }

namespace {

// A bit of one flag word paired with the name the dump prints for it.
struct FlagName {
  uint32_t bit;
  const char* name;
};

// In the order the dump lists them.
constexpr FlagName kFlagNames[] = {
    {ARG_TEST, "ARG_TEST"},           {ARG_REGGOOD, "ARG_REGGOOD"},
    {ARG_REGBAD, "ARG_REGBAD"},       {ARG_DEREGGOOD, "ARG_DEREGGOOD"},
    {ARG_DEREGBAD, "ARG_DEREGBAD"},   {ARG_AUTOREGBAD, "ARG_AUTOREGBAD"},
    {ARG_NOCONSIST, "ARG_NOCONSIST"}, {ARG_HANDLENEWS, "ARG_HANDLENEWS"},
    {ARG_OVERWRITE, "ARG_OVERWRITE"}, {ARG_SORTPUFFER, "ARG_SORTPUFFER"},
    {ARG_DUMPDB, "ARG_DUMPDB"},       {ARG_DUPECHECK, "ARG_DUPECHECK"},
};
// The stflags levels, for the dump only.
constexpr FlagName kTestTraceNames[] = {
    {TRC_TSTNOTRACE, "TRC_TSTNOTRACE"},
    {TRC_TSTSPAMMSG, "TRC_TSTSPAMMSG"},
    {TRC_TSTALLMSG, "TRC_TSTALLMSG"},
};
// The wtflags levels, for the dump only.
constexpr FlagName kRegTraceNames[] = {
    {TRC_REGNOTRACE, "TRC_REGNOTRACE"},
    {TRC_REGWORDS, "TRC_REGWORDS"},
};

// Prints the label, the whole value in decimal, then the name of each table entry whose bit is
// set, all on one line; a set bit with no entry shows only in the number. For example stflags 3
// prints "<3> TRC_TSTNOTRACE TRC_TSTSPAMMSG".
template <size_t N>
void DumpFlagLine(const char* label, uint32_t value, const FlagName (&names)[N]) {
  LogPrintf(nullptr, "%s: <%ld> ", label, static_cast<long>(value));
  for (const FlagName& f : names)
    if (value & f.bit) LogPrintf(nullptr, "%s ", f.name);
  LogPrintf(nullptr, "\n");
}

}  // namespace

void DumpParms(const char* title, const Parms& p) {
  LogSeparator(nullptr);
  LogPrintf(nullptr, "%s\n", title);
  DumpFlagLine("flags       ", p.flags, kFlagNames);
  LogPrintf(nullptr, "betpraefix  : <%s>\n", p.betpraefix.c_str());
  LogPrintf(nullptr, "dbdumpfile  : <%s>\n", p.dbdumpfile.c_str());
  LogPrintf(nullptr, "dbname      : <%s>\n", p.dbname.c_str());
  LogPrintf(nullptr, "dbpages     : <%ld>\n", static_cast<long>(p.dbpages));
  LogPrintf(nullptr, "dbpreread   : <%s>\n", p.dbpreread ? "True" : "False");
  LogPrintf(nullptr, "logbrett    : <%s>\n", p.logbrett.c_str());
  LogPrintf(nullptr, "logdomain   : <%s>\n", p.logdomain.c_str());
  LogPrintf(nullptr, "dupereorg   : <%ld>\n", static_cast<long>(p.dupereorg));
  LogPrintf(nullptr, "wordsreorg  : <%ld>\n", static_cast<long>(p.wordsreorg));
  LogPrintf(nullptr, "dupefile    : <%s>\n", p.dupefile.c_str());
  LogPrintf(nullptr, "spamfile    : <%s>\n", p.spamfile.c_str());
  LogPrintf(nullptr, "spamsepfile : <%s>\n", p.spamsepfile.c_str());
  LogPrintf(nullptr, "sqltracefile: <%s>\n", p.sqltracefile.c_str());
  DumpFlagLine("stflags     ", p.stflags, kTestTraceNames);
  DumpFlagLine("wtflags     ", p.wtflags, kRegTraceNames);
  for (const WhitelistEntry& w : p.whitelist)
    LogPrintf(nullptr, "whitelist   : <%s>: <%s>\n", w.key.c_str(), w.value.c_str());
  // Joins the sort headers with the record's own separator, so EMP, BET and EDA with ':' print as
  // "EMP:BET:EDA"; a record without a list prints an empty value.
  std::string sort;
  if (p.PufferSort) {
    for (size_t i = 0; i < p.PufferSort->headers.size(); ++i) {
      if (i > 0) sort += p.PufferSort->separator;
      sort += p.PufferSort->headers[i];
    }
  }
  LogPrintf(nullptr, "PufferSort  : <%s>\n", sort.c_str());
  LogSeparator(nullptr);
}

namespace {

// Command line only: the configuration file plays no part.
void MergeCommandLineOnly(Parms& dest, const Parms& cmd) {
  // Copies every command-line field, then sets the few the configuration file would otherwise have
  // supplied.
  dest = cmd;
  // Only a test or autolearn run with no stflags of its own gets TRC_TSTSPAMMSG and a dupereorg of
  // 30; every other run, including a test run with stflags given, gets dupereorg 0.
  if (dest.TestMode() && dest.stflags == 0) {
    dest.stflags = TRC_TSTSPAMMSG;
    dest.dupereorg = 30;
  } else {
    dest.dupereorg = 0;
  }
  if (dest.dbname.empty()) dest.dbname = kDefaultDbName;
  // wordsreorg keeps its value only in test mode and when not negative; the unset -1 and every
  // non-test run give 0.
  if (!(dest.TestMode() && dest.wordsreorg >= 0)) dest.wordsreorg = 0;
}

// Returns a reference to one of its arguments, so the result is only valid while both live; the
// callers copy it at once.
const std::string& FirstNonEmpty(const std::string& a, const std::string& b) {
  return a.empty() ? b : a;
}

void MergeWithConfig(Parms& dest, const Parms& cmd, const Parms& cfg) {
  // Resetting first makes every field not assigned below keep its constructed value instead of
  // what dest held before.
  dest.Reset();
  // -1 is the unset dbpages, so the file's value is taken then, which is itself -1 when the file
  // has none.
  dest.dbpages = cmd.dbpages != -1 ? cmd.dbpages : cfg.dbpages;

  // Mode bits are expected from the command line only; if the file record carries any, this is
  // reported on stderr and the log, and they are dropped anyway, as only the command line's bits
  // are taken.
  if (cfg.flags & ARG_MASKCMD)
    LogPrintf(stderr, "merge_parms. Oops: cmdparms.flags & ARG_MASKCMD\n");

  // testMode and filtering depend only on mode bits and ARG_OVERWRITE, all inside ARG_MASKCMD, so
  // they can be computed before the switches are added.
  dest.flags = cmd.flags & ARG_MASKCMD;
  const bool testMode = dest.TestMode();
  const bool filtering = dest.FilterMode();
  // A switch given on the command line always holds; the file's ARG_NOCONSIST and ARG_HANDLENEWS
  // apply only when the database is not being dumped, its ARG_DUPECHECK only in filter mode.
  if ((cmd.flags & ARG_NOCONSIST) || ((cfg.flags & ARG_NOCONSIST) && !(dest.flags & ARG_DUMPDB)))
    dest.flags |= ARG_NOCONSIST;
  if ((cmd.flags & ARG_HANDLENEWS) || ((cfg.flags & ARG_HANDLENEWS) && !(dest.flags & ARG_DUMPDB)))
    dest.flags |= ARG_HANDLENEWS;
  if ((cmd.flags & ARG_DUPECHECK) || ((cfg.flags & ARG_DUPECHECK) && filtering))
    dest.flags |= ARG_DUPECHECK;

  // In test mode the file's dupereorg is used, or 30 when the file leaves it unset (-1); any other
  // mode gets 0.
  dest.dupereorg = testMode ? (cfg.dupereorg != -1 ? cfg.dupereorg : 30) : 0;
  dest.wordsreorg = (testMode && cfg.wordsreorg >= 0) ? cfg.wordsreorg : 0;
  if (!cfg.dupefile.empty() && filtering) dest.dupefile = cfg.dupefile;

  // A command-line sort wins together with its header list; the file's sort applies only in filter
  // mode.  With neither, the flag stays clear and PufferSort stays empty.
  if (cmd.flags & ARG_SORTPUFFER) {
    dest.flags |= ARG_SORTPUFFER;
    dest.PufferSort = cmd.PufferSort;
  } else if ((cfg.flags & ARG_SORTPUFFER) && filtering) {
    dest.flags |= ARG_SORTPUFFER;
    dest.PufferSort = cfg.PufferSort;
  }

  // Falls back from the command line to the file to TRC_TSTSPAMMSG, so stflags is never 0 after
  // this path.
  dest.stflags = cmd.stflags ? cmd.stflags : cfg.stflags ? cfg.stflags : TRC_TSTSPAMMSG;
  dest.wtflags = cmd.wtflags ? cmd.wtflags : cfg.wtflags;
  dest.dbname = FirstNonEmpty(cmd.dbname, cfg.dbname);
  if (dest.dbname.empty()) dest.dbname = kDefaultDbName;
  // dbpreread and dbtimeout come from the file alone.
  dest.dbpreread = cfg.dbpreread;
  dest.dbtimeout = cfg.dbtimeout;
  dest.betpraefix = FirstNonEmpty(cmd.betpraefix, cfg.betpraefix);
  dest.sqltracefile = FirstNonEmpty(cmd.sqltracefile, cfg.sqltracefile);
  // The command line's value first; the file's value only in filter mode, otherwise empty.
  dest.spamsepfile = !cmd.spamsepfile.empty() ? cmd.spamsepfile : filtering ? cfg.spamsepfile : "";
  dest.logbrett = !cmd.logbrett.empty() ? cmd.logbrett : filtering ? cfg.logbrett : "";
  // dbdumpfile comes from the command line alone.
  dest.dbdumpfile = cmd.dbdumpfile;
  // The file's spamfile counts in test, bad-registration or autolearn mode, not only in filter
  // mode.
  dest.spamfile = !cmd.spamfile.empty() ? cmd.spamfile : dest.TestOrBadMode() ? cfg.spamfile : "";
  // The file's whitelist replaces the empty one left by Reset; there is no whitelist on the
  // command line.
  if (!cfg.whitelist.empty()) dest.whitelist = cfg.whitelist;
  if (!cfg.logdomain.empty() && filtering) dest.logdomain = cfg.logdomain;

  DumpParms("--- DestParms ---", dest);
}

}  // namespace

// The result is true on both paths.
bool merge_parms(Parms& dest, const Parms& cmd, bool haveCfgFile, const Parms& cfg) {
  if (haveCfgFile)
    MergeWithConfig(dest, cmd, cfg);
  else
    MergeCommandLineOnly(dest, cmd);
  return true;
}
