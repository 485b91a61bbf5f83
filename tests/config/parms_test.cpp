// The run-parameter record: copy and reset, the parameter dump, and the
// merge of command line and configuration file.
#include "config/parms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/scratchlog.h"
#include "support/testutil.h"

namespace {

using testutil::ScratchLog;

// Each ScratchLog here opens a fresh log for its own lifetime, so the returned text holds only
// what DumpParms wrote: a separator line, the title, one line per field, and a closing separator.
std::string Dump(const Parms& p) {
  ScratchLog log;
  DumpParms("--- T ---", p);
  return log.Text();
}

// Builds the heap-owned header list that Parms::PufferSort holds through a unique_ptr, so each
// case can set a sort list in one expression.
std::unique_ptr<SortHeaderList> Sort(std::vector<std::string> headers) {
  auto l = std::make_unique<SortHeaderList>();
  l->headers = std::move(headers);
  return l;
}

// Gives every field the dump shows a non-default value, so a dump in which a field was lost, left
// at its reset value or printed out of order no longer matches. The flags add up to 1 + 64 + 256 +
// 1024 + 2048 = 3393 (ARG_TEST, ARG_OVERWRITE, ARG_NOCONSIST, ARG_SORTPUFFER, ARG_DUPECHECK).
Parms FullRecord() {
  Parms p;
  p.flags = ARG_TEST | ARG_OVERWRITE | ARG_NOCONSIST | ARG_SORTPUFFER | ARG_DUPECHECK;
  p.stflags = TRC_TSTALLMSG;
  p.wtflags = TRC_REGWORDS;
  p.dbname = "my.db";
  p.dbpages = 5000;
  p.spamfile = "spam.zer";
  p.dbdumpfile = "dump.txt";
  p.sqltracefile = "sql.trc";
  p.spamsepfile = "sep.zer";
  p.PufferSort = Sort({"EMP", "BET", "EDA"});
  p.betpraefix = "*** SPAM *** ";
  p.logbrett = "/VESKA-Log";
  p.logdomain = "point.example";
  p.dupefile = "dupes.zer";
  p.whitelist = {{"ABS", "FREUND@EXAMPLE.DE"}, {"MSG", "HALLO"}};
  p.dupereorg = 30;
  p.wordsreorg = 90;
  p.dbpreread = true;
  return p;
}

// The dump lists flag names in a fixed order that is not bit order: ARG_NOCONSIST (256) is printed
// before ARG_OVERWRITE (64). The same order also holds for the 3393 case below.
TEST(ParmsDump, WritesEveryFieldInOrder) {
  // kSeparatorLine already ends in a newline, so it is joined directly to the title and to the
  // last field line.
  const std::string sep = kSeparatorLine;
  EXPECT_EQ(Dump(FullRecord()),
            sep +
                "--- T ---\n"
                "flags       : <3393> ARG_TEST ARG_NOCONSIST ARG_OVERWRITE ARG_SORTPUFFER "
                "ARG_DUPECHECK \n"
                "betpraefix  : <*** SPAM *** >\n"
                "dbdumpfile  : <dump.txt>\n"
                "dbname      : <my.db>\n"
                "dbpages     : <5000>\n"
                "dbpreread   : <True>\n"
                "logbrett    : </VESKA-Log>\n"
                "logdomain   : <point.example>\n"
                "dupereorg   : <30>\n"
                "wordsreorg  : <90>\n"
                "dupefile    : <dupes.zer>\n"
                "spamfile    : <spam.zer>\n"
                "spamsepfile : <sep.zer>\n"
                "sqltracefile: <sql.trc>\n"
                "stflags     : <4> TRC_TSTALLMSG \n"
                "wtflags     : <2> TRC_REGWORDS \n"
                "whitelist   : <ABS>: <FREUND@EXAMPLE.DE>\n"
                "whitelist   : <MSG>: <HALLO>\n"
                "PufferSort  : <EMP:BET:EDA>\n" +
                sep);
}

// Pins down the reset values. dbpages, dupereorg and wordsreorg use -1 for "not set", the text
// fields are empty, and an empty whitelist prints no line at all. That is why this dump has one
// line fewer than the whitelist lines of the full record.
TEST(ParmsDump, ResetRecord) {
  const std::string sep = kSeparatorLine;
  EXPECT_EQ(Dump(Parms()), sep +
                               "--- T ---\n"
                               "flags       : <0> \n"
                               "betpraefix  : <>\n"
                               "dbdumpfile  : <>\n"
                               "dbname      : <>\n"
                               "dbpages     : <-1>\n"
                               "dbpreread   : <False>\n"
                               "logbrett    : <>\n"
                               "logdomain   : <>\n"
                               "dupereorg   : <-1>\n"
                               "wordsreorg  : <-1>\n"
                               "dupefile    : <>\n"
                               "spamfile    : <>\n"
                               "spamsepfile : <>\n"
                               "sqltracefile: <>\n"
                               "stflags     : <0> \n"
                               "wtflags     : <0> \n"
                               "PufferSort  : <>\n" +
                               sep);
}

// 0xFFF sets all twelve ARG_ bits (4095). stflags 7 = 1 + 2 + 4 sets the three test trace levels,
// and wtflags 3 = 1 + 2 sets both registration levels. The check then shows that every bit has a
// name and the order in which the names are printed.
TEST(ParmsDump, FlagNamesInDumpOrder) {
  Parms p;
  p.flags = 0xFFF;
  p.stflags = 7;
  p.wtflags = 3;
  std::string text = Dump(p);
  EXPECT_NE(text.find("flags       : <4095> ARG_TEST ARG_REGGOOD ARG_REGBAD ARG_DEREGGOOD "
                      "ARG_DEREGBAD ARG_AUTOREGBAD ARG_NOCONSIST ARG_HANDLENEWS ARG_OVERWRITE "
                      "ARG_SORTPUFFER ARG_DUMPDB ARG_DUPECHECK \n"),
            std::string::npos);
  EXPECT_NE(text.find("stflags     : <7> TRC_TSTNOTRACE TRC_TSTSPAMMSG TRC_TSTALLMSG \n"),
            std::string::npos);
  EXPECT_NE(text.find("wtflags     : <3> TRC_REGNOTRACE TRC_REGWORDS \n"), std::string::npos);
}

// The copy must clone the sort list, not share it. Growing b's list to four headers has to leave
// a's list at three, otherwise both records would change together.
TEST(ParmsRecord, CopyIsDeepAndResetEmptiesAll) {
  Parms a = FullRecord();
  Parms b(a);
  EXPECT_EQ(Dump(b), Dump(a));
  ASSERT_TRUE(b.PufferSort);
  EXPECT_NE(b.PufferSort.get(), a.PufferSort.get());
  b.PufferSort->headers.push_back("MID");
  EXPECT_EQ(a.PufferSort->headers.size(), 3u);

  // Assigning into a record that holds no list first goes through copy assignment. Self-assignment
  // must then leave the list and every field unchanged.
  Parms c;
  c = a;
  c = c;  // self-assignment keeps the record
  EXPECT_EQ(Dump(c), Dump(a));

  // Reset must bring back exactly the state of a freshly built Parms, which the dump compares
  // field by field, and it must also free the list and clear the whitelist.
  a.Reset();
  EXPECT_EQ(Dump(a), Dump(Parms()));
  EXPECT_FALSE(a.PufferSort);
  EXPECT_TRUE(a.whitelist.empty());

  Parms none;
  c = none;  // copying a record without a list drops the list
  EXPECT_FALSE(c.PufferSort);
}

// ---------------------------------------------------------------------------
// merge_parms without a configuration file

TEST(MergeParms, CommandLineOnly) {
  // With no configuration file, the merge fills in defaults that depend on the mode flags and on
  // whether -y was given. wantSt and wantDupeReorg show those rules case by case.
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t stflags;
    std::string dbname;
    uint32_t wantSt;
    int32_t wantDupeReorg;
    std::string wantDb;
  };
  // Test and autolearn with stflags 0 get TRC_TSTSPAMMSG and a dupereorg of 30. An explicit -y0 or
  // -y1 keeps its level and leaves dupereorg at 0. Registering good mail or dumping gets no trace
  // default. dbname falls back to spam.db only when it is empty.
  const std::vector<Case> cases = {
      {"test default trace", ARG_TEST, 0, "", TRC_TSTSPAMMSG, 30, "spam.db"},
      {"autolearn default trace", ARG_AUTOREGBAD, 0, "", TRC_TSTSPAMMSG, 30, "spam.db"},
      {"test with -y0", ARG_TEST, TRC_TSTNOTRACE, "", TRC_TSTNOTRACE, 0, "spam.db"},
      {"test with -y1", ARG_TEST, TRC_TSTSPAMMSG, "x.db", TRC_TSTSPAMMSG, 0, "x.db"},
      {"register good", ARG_REGGOOD, 0, "", 0, 0, "spam.db"},
      {"dump", ARG_DUMPDB, 0, "d.db", 0, 0, "d.db"},
  };
  // Each pass builds fresh records, so nothing from an earlier case can leak into the next merge.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parms cmd, cfg, dest;
    cmd.flags = c.flags;
    cmd.stflags = c.stflags;
    cmd.dbname = c.dbname;
    cmd.spamfile = "s.zer";
    cmd.PufferSort = Sort({"EMP"});
    ScratchLog log;
    // Passing false for the configuration flag means cfg is ignored. No DestParms dump is then
    // written, so the log must stay empty.
    EXPECT_TRUE(merge_parms(dest, cmd, false, cfg));
    EXPECT_EQ(log.Text(), "");  // no dump without a configuration file
    EXPECT_EQ(dest.flags, c.flags);
    EXPECT_EQ(dest.stflags, c.wantSt);
    EXPECT_EQ(dest.dupereorg, c.wantDupeReorg);
    // Without a configuration, wordsreorg is 0 in every mode shown, unlike dupereorg.
    EXPECT_EQ(dest.wordsreorg, 0);
    EXPECT_EQ(dest.dbname, c.wantDb);
    EXPECT_EQ(dest.spamfile, "s.zer");
    // The command-line sort list is carried into dest as given, whatever the mode flags.
    ASSERT_TRUE(dest.PufferSort);
    EXPECT_EQ(dest.PufferSort->headers, std::vector<std::string>{"EMP"});
  }
}

// ---------------------------------------------------------------------------
// merge_parms with a configuration file: which side wins for every field.

struct MergeCase {
  // setup fills the command-line and configuration records before the merge, and check inspects
  // only the merged result.
  const char* name;
  std::function<void(Parms& cmd, Parms& cfg)> setup;
  std::function<void(const Parms& dest)> check;
};

// Test mode plus -u (overwrite) is the filtering mode. Only in this mode are the configuration's
// filter-only settings taken: dupefile, spamsepfile, logbrett, logdomain, DUPECHECK and the sort
// list. Its value is 1 + 64 = 65.
constexpr uint32_t kFilter = ARG_TEST | ARG_OVERWRITE;

TEST(MergeParms, WithConfigurationFile) {
  // Each case isolates one field or rule. Where the command line and the configuration both set a
  // field, the command-line value must win. Where only the configuration sets it, the mode decides
  // whether the value is kept.
  const std::vector<MergeCase> cases = {
      {"dbpages from command line",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cmd.dbpages = 60; cfg.dbpages = 70; },
       [](const Parms& d) { EXPECT_EQ(d.dbpages, 60); }},
      {"dbpages from configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cfg.dbpages = 70; },
       [](const Parms& d) { EXPECT_EQ(d.dbpages, 70); }},
      {"dbpages unset",
       [](Parms& cmd, Parms&) { cmd.flags = ARG_TEST; },
       [](const Parms& d) { EXPECT_EQ(d.dbpages, -1); }},
      {"lock timeout from configuration, in every mode",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_DUMPDB; cfg.dbtimeout = 0; },
       [](const Parms& d) { EXPECT_EQ(d.dbtimeout, 0); }},
      {"lock timeout unset",
       [](Parms& cmd, Parms&) { cmd.flags = ARG_REGBAD; },
       [](const Parms& d) { EXPECT_EQ(d.dbtimeout, -1); }},
      {"consistency and news switches from configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_REGGOOD; cfg.flags = ARG_NOCONSIST | ARG_HANDLENEWS; },
       [](const Parms& d) { EXPECT_EQ(d.flags, ARG_REGGOOD | ARG_NOCONSIST | ARG_HANDLENEWS); }},
      {"configuration switches do not reach the dump",
       [](Parms& cmd, Parms& cfg) {
         // Dump mode takes none of the configuration switches, so dest.flags stays exactly
         // ARG_DUMPDB (128).
         cmd.flags = ARG_DUMPDB;
         cfg.flags = ARG_NOCONSIST | ARG_HANDLENEWS | ARG_DUPECHECK;
       },
       [](const Parms& d) { EXPECT_EQ(d.flags, ARG_DUMPDB); }},
      {"dupecheck from configuration only when filtering",
       [](Parms& cmd, Parms& cfg) { cmd.flags = kFilter; cfg.flags = ARG_DUPECHECK; },
       [](const Parms& d) { EXPECT_EQ(d.flags, kFilter | ARG_DUPECHECK); }},
      {"dupecheck from configuration dropped without -u",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cfg.flags = ARG_DUPECHECK; },
       [](const Parms& d) { EXPECT_EQ(d.flags, ARG_TEST); }},
      {"dupereorg default in test mode, also with -y",
       [](Parms& cmd, Parms&) { cmd.flags = ARG_TEST; cmd.stflags = TRC_TSTNOTRACE; },
       [](const Parms& d) { EXPECT_EQ(d.dupereorg, 30); }},
      {"dupereorg and wordsreorg from configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_AUTOREGBAD; cfg.dupereorg = 5; cfg.wordsreorg = 90; },
       [](const Parms& d) { EXPECT_EQ(d.dupereorg, 5); EXPECT_EQ(d.wordsreorg, 90); }},
      {"no reorganisation outside test mode",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_REGBAD; cfg.dupereorg = 5; cfg.wordsreorg = 90; },
       [](const Parms& d) { EXPECT_EQ(d.dupereorg, 0); EXPECT_EQ(d.wordsreorg, 0); }},
      {"wordsreorg unset",
       [](Parms& cmd, Parms&) { cmd.flags = ARG_TEST; },
       [](const Parms& d) { EXPECT_EQ(d.wordsreorg, 0); }},
      {"filter-only settings taken when filtering",
       [](Parms& cmd, Parms& cfg) {
         // In filtering mode, all four configuration-only settings must reach dest unchanged.
         cmd.flags = kFilter;
         cfg.dupefile = "d.zer";
         cfg.spamsepfile = "sep.zer";
         cfg.logbrett = "/LOG";
         cfg.logdomain = "dom.example";
       },
       [](const Parms& d) {
         EXPECT_EQ(d.dupefile, "d.zer");
         EXPECT_EQ(d.spamsepfile, "sep.zer");
         EXPECT_EQ(d.logbrett, "/LOG");
         EXPECT_EQ(d.logdomain, "dom.example");
       }},
      {"filter-only settings dropped without -u",
       [](Parms& cmd, Parms& cfg) {
         // The same four settings with plain test mode must all come out empty, since nothing on
         // the command line sets them.
         cmd.flags = ARG_TEST;
         cfg.dupefile = "d.zer";
         cfg.spamsepfile = "sep.zer";
         cfg.logbrett = "/LOG";
         cfg.logdomain = "dom.example";
       },
       [](const Parms& d) {
         EXPECT_EQ(d.dupefile, "");
         EXPECT_EQ(d.spamsepfile, "");
         EXPECT_EQ(d.logbrett, "");
         EXPECT_EQ(d.logdomain, "");
       }},
      {"command line wins for separation file and board",
       [](Parms& cmd, Parms& cfg) {
         // Both sides set the separation file and the log board, and the command-line values take
         // precedence.
         cmd.flags = kFilter;
         cmd.spamsepfile = "c.zer";
         cmd.logbrett = "/C";
         cfg.spamsepfile = "sep.zer";
         cfg.logbrett = "/LOG";
       },
       [](const Parms& d) { EXPECT_EQ(d.spamsepfile, "c.zer"); EXPECT_EQ(d.logbrett, "/C"); }},
      {"sort list from command line",
       [](Parms& cmd, Parms& cfg) {
         // When both sides give a sort list, the command line's single header replaces the
         // configuration's list instead of being merged with it.
         cmd.flags = kFilter | ARG_SORTPUFFER;
         cmd.PufferSort = Sort({"BET"});
         cfg.flags = ARG_SORTPUFFER;
         cfg.PufferSort = Sort({"EMP"});
       },
       [](const Parms& d) {
         EXPECT_TRUE(d.flags & ARG_SORTPUFFER);
         ASSERT_TRUE(d.PufferSort);
         EXPECT_EQ(d.PufferSort->headers, std::vector<std::string>{"BET"});
       }},
      {"sort list from configuration when filtering",
       [](Parms& cmd, Parms& cfg) {
         // With only the configuration giving a list, both the ARG_SORTPUFFER bit and the list
         // itself are taken over when filtering.
         cmd.flags = kFilter;
         cfg.flags = ARG_SORTPUFFER;
         cfg.PufferSort = Sort({"EMP", "EDA"});
       },
       [](const Parms& d) {
         EXPECT_TRUE(d.flags & ARG_SORTPUFFER);
         ASSERT_TRUE(d.PufferSort);
         EXPECT_EQ(d.PufferSort->headers, (std::vector<std::string>{"EMP", "EDA"}));
       }},
      {"sort list from configuration dropped without -u",
       [](Parms& cmd, Parms& cfg) {
         // Outside filtering mode, the flag and the list from the configuration are both dropped,
         // leaving PufferSort null.
         cmd.flags = ARG_TEST;
         cfg.flags = ARG_SORTPUFFER;
         cfg.PufferSort = Sort({"EMP"});
       },
       [](const Parms& d) { EXPECT_FALSE(d.flags & ARG_SORTPUFFER); EXPECT_FALSE(d.PufferSort); }},
      {"-y wins over the configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cmd.stflags = TRC_TSTALLMSG; cfg.stflags = TRC_TSTNOTRACE; },
       [](const Parms& d) { EXPECT_EQ(d.stflags, TRC_TSTALLMSG); }},
      {"trace levels from configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_REGGOOD; cfg.stflags = TRC_TSTNOTRACE; cfg.wtflags = TRC_REGWORDS; },
       [](const Parms& d) { EXPECT_EQ(d.stflags, TRC_TSTNOTRACE); EXPECT_EQ(d.wtflags, TRC_REGWORDS); }},
      {"test trace default in every mode, -z wins",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_REGGOOD; cmd.wtflags = TRC_REGNOTRACE; cfg.wtflags = TRC_REGWORDS; },
       [](const Parms& d) { EXPECT_EQ(d.stflags, TRC_TSTSPAMMSG); EXPECT_EQ(d.wtflags, TRC_REGNOTRACE); }},
      {"names: command line first, then configuration, then default",
       [](Parms& cmd, Parms& cfg) {
         // Mixed sources: the prefix comes from the command line, while the SQL trace file and
         // preread come from the configuration. dbname, set nowhere, falls back to spam.db.
         cmd.flags = ARG_TEST;
         cmd.betpraefix = "[S] ";
         cfg.betpraefix = "[C] ";
         cfg.sqltracefile = "c.trc";
         cfg.dbpreread = true;
       },
       [](const Parms& d) {
         EXPECT_EQ(d.dbname, "spam.db");
         EXPECT_EQ(d.betpraefix, "[S] ");
         EXPECT_EQ(d.sqltracefile, "c.trc");
         EXPECT_TRUE(d.dbpreread);
       }},
      {"database name from configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cfg.dbname = "c.db"; },
       [](const Parms& d) { EXPECT_EQ(d.dbname, "c.db"); }},
      {"database name from command line",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cmd.dbname = "m.db"; cfg.dbname = "c.db"; },
       [](const Parms& d) { EXPECT_EQ(d.dbname, "m.db"); }},
      {"dump file only from the command line",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_DUMPDB; cmd.dbdumpfile = "out.txt"; cfg.dbdumpfile = "cfg.txt"; },
       [](const Parms& d) { EXPECT_EQ(d.dbdumpfile, "out.txt"); }},
      {"spam file from configuration for bad registration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_REGBAD; cfg.spamfile = "c.zer"; },
       [](const Parms& d) { EXPECT_EQ(d.spamfile, "c.zer"); }},
      {"spam file from configuration dropped for good registration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_REGGOOD; cfg.spamfile = "c.zer"; },
       [](const Parms& d) { EXPECT_EQ(d.spamfile, ""); }},
      {"whitelist from configuration",
       [](Parms& cmd, Parms& cfg) { cmd.flags = ARG_TEST; cfg.whitelist = {{"ABS", "A@B"}}; },
       [](const Parms& d) {
         // The whitelist entries keep the configuration's key and value exactly as given. No
         // upper-casing happens in the merge itself.
         ASSERT_EQ(d.whitelist.size(), 1u);
         EXPECT_EQ(d.whitelist[0].key, "ABS");
         EXPECT_EQ(d.whitelist[0].value, "A@B");
       }},
  };
  // Stderr capture starts before the ScratchLog opens, and the log text is read before the capture
  // ends. A merge that wrote a complaint to stderr would then fail the empty-stderr check in every
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parms cmd, cfg, dest;
    c.setup(cmd, cfg);
    testing::internal::CaptureStderr();
    ScratchLog log;
    EXPECT_TRUE(merge_parms(dest, cmd, true, cfg));
    std::string text = log.Text();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    c.check(dest);
    // With a configuration file, every merge writes the DestParms dump into the log, whichever
    // fields the case set.
    EXPECT_NE(text.find("--- DestParms ---\n"), std::string::npos);
  }
}

// ARG_OVERWRITE is a command-line-only switch. When it appears in the configuration, the merge
// still succeeds but reports the problem on stderr and as the first text in the log, and keeps the
// switch out of dest.
TEST(MergeParms, CommandOnlyFlagsInConfigurationAreReported) {
  Parms cmd, cfg, dest;
  cmd.flags = ARG_TEST;
  cfg.flags = ARG_OVERWRITE;
  testing::internal::CaptureStderr();
  ScratchLog log;
  EXPECT_TRUE(merge_parms(dest, cmd, true, cfg));
  const char* msg = "merge_parms. Oops: cmdparms.flags & ARG_MASKCMD\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), msg);
  EXPECT_EQ(log.Text().find(msg), 0u);
  EXPECT_EQ(dest.flags, ARG_TEST);
}

// The merge replaces whatever the target held before.
TEST(MergeParms, TargetStartsOver) {
  // dest starts out as the full record. After the merge, every field must reflect only cmd and the
  // empty cfg, so nothing from the earlier contents of dest may survive.
  Parms cmd, cfg, dest = FullRecord();
  cmd.flags = ARG_REGGOOD;
  ScratchLog log;
  merge_parms(dest, cmd, true, cfg);
  EXPECT_EQ(dest.flags, ARG_REGGOOD);
  EXPECT_EQ(dest.spamfile, "");
  EXPECT_TRUE(dest.whitelist.empty());
  EXPECT_FALSE(dest.PufferSort);
}

}  // namespace
