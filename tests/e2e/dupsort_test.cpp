// The duplicate check (-f) and the sorted result buffer (-e), run through
// the real executable.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/e2e_util.h"
#include "support/testutil.h"

namespace {

using e2e::Msg;
using e2e::Parse;

// A news article for board /T/NEWS.
std::string Article(const std::string& mid, const std::string& eda, const std::string& bet,
                    const std::string& body) {
  // Every article goes to board /T/NEWS from the same sender, so the tests vary only the message
  // id, date, subject and body.
  return Msg({{"EMP", "/T/NEWS"}, {"ABS", "a@b.de"}, {"BET", bet}, {"EDA", eda}, {"MID", mid}},
             body);
}

// An EDA of today, so that the table reorganisation keeps its fingerprint.
std::string TodayEda() {
  time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char buf[32];
  // Only the date comes from the clock. The time of day and the W+01 suffix are fixed, so the
  // result has the same form as the literal EDA in the tests below.
  strftime(buf, sizeof buf, "%Y%m%d120000W+01", &lt);
  return buf;
}

// Returns one header value per parsed message, in buffer order, so the tests can compare the order
// of messages by a single field.
std::vector<std::string> Values(const std::string& buffer, const char* header) {
  std::vector<std::string> out;
  for (const auto& m : Parse(buffer)) out.push_back(m.Get(header));
  return out;
}

class DupSortE2E : public ::testing::Test {
 protected:
  // Every run in the scratch directory shares this config, so the database and the dupe file
  // persist across runs of one test.
  void SetUp() override {
    testutil::WriteFile(dir.file("veska.cfg"), "DBNAME=spam.db\nDUPEFILE=dupes.zer\n");
  }
  testutil::RunResult Run(std::vector<std::string> args) {
    // The config and log options go in front, so that the caller's options and buffer names follow
    // them.
    args.insert(args.begin(), {"-cveska.cfg", "-olog.txt"});
    return testutil::RunVeska(args, dir.path());
  }
  testutil::RunResult RunDupeCheck(const std::string& buffer) {
    return Run({"-t", "-u", "-f", "-n", buffer});
  }
  std::string Read(const char* name) const { return testutil::ReadFile(dir.file(name)); }
  long long DupeRows() const {
    // Counts the fingerprints in the database named in the config.
    e2e::Db db(dir.file("spam.db"));
    return db.Rows("dupecheck");
  }

  testutil::TempDir dir;
};

TEST_F(DupSortE2E, SecondCopyOfAnArticleInOneBufferGoesToTheDupeFile) {
  // Every article in this test gets today's EDA, so the reorganisation at the start of the run
  // keeps the fingerprints that the duplicate check relies on.
  const std::string eda = TodayEda();
  testutil::WriteFile(dir.file("p1.zer"),
                      Article("<1@x.de>", eda, "Hallo", "erster Text\r\n") +
                          Article("<2@x.de>", eda, "Anderes", "noch ein Text\r\n") +
                          Article("<1@x.de>", eda, "Hallo", "zweiter, anderer Text\r\n"));
  auto r = RunDupeCheck("p1.zer");
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const auto result = Parse(Read("p1.zer"));
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].body, "erster Text\r\n");
  EXPECT_EQ(result[1].Get("MID"), "<2@x.de>");
  const auto dupes = Parse(Read("dupes.zer"));
  ASSERT_EQ(dupes.size(), 1u);
  EXPECT_EQ(dupes[0].body, "zweiter, anderer Text\r\n");
  EXPECT_EQ(DupeRows(), 2);
  // The padded statistics line on stdout reports the one message that was moved to the dupe file.
  EXPECT_NE(r.out.find("DupesDeleted       :       1\n"), std::string::npos) << r.out;
}

// A second run finds the article again, unless the reorganisation at its
// start (30 days by default) has dropped the old fingerprint.
TEST_F(DupSortE2E, ArticleSeenInAnEarlierRun) {
  // With today's EDA the fingerprint survives into the second run. With the old fixed EDA the
  // reorganisation drops it, so the second copy passes through.
  struct Case {
    std::string eda;
    bool dupe;
  } cases[] = {
      {TodayEda(), true},
      {"20050327120000W+01", false},
  };
  int run = 0;
  for (const Case& c : cases) {
    // Each case uses its own message id, so a fingerprint left from the first case cannot turn the
    // second case's article into a duplicate.
    const std::string mid = "<run" + std::to_string(++run) + "@x.de>";
    testutil::WriteFile(dir.file("p1.zer"), Article(mid, c.eda, "Hallo", "Text eins\r\n"));
    ASSERT_EQ(RunDupeCheck("p1.zer").exitCode, 0);
    // The dupe file only grows across runs, so its length is remembered here. Later only the bytes
    // that the second run appended are parsed.
    const std::string dupesBefore = Read("dupes.zer");

    testutil::WriteFile(dir.file("p2.zer"), Article(mid, c.eda, "Hallo", "Text zwei\r\n"));
    auto r = RunDupeCheck("p2.zer");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto result = Parse(Read("p2.zer"));
    const auto newDupes = Parse(Read("dupes.zer").substr(dupesBefore.size()));
    EXPECT_EQ(result.size(), c.dupe ? 0u : 1u) << c.eda;
    ASSERT_EQ(newDupes.size(), c.dupe ? 1u : 0u) << c.eda;
    if (c.dupe) {
      EXPECT_EQ(newDupes[0].body, "Text zwei\r\n");
    }
  }
}

TEST_F(DupSortE2E, RolledBackBufferStoresNoFingerprints) {
  const std::string eda = TodayEda();
  // The second message has no LEN header: the buffer fails and is rolled back.
  const std::string broken = Article("<7@x.de>", eda, "Hallo", "Text\r\n") +
                             "EMP: /T/NEWS\r\nMID: <8@x.de>\r\n\r\n";
  testutil::WriteFile(dir.file("p1.zer"), broken);
  auto r = RunDupeCheck("p1.zer");
  // The second message lacks LEN, so the whole buffer fails. The buffer must come back byte for
  // byte, and the fingerprint of the first, valid message must be gone as well.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Rolling Back last 'Puffer'"), std::string::npos) << r.err;
  EXPECT_EQ(Read("p1.zer"), broken);
  EXPECT_EQ(DupeRows(), 0);

  // So the article is new when it comes again.
  testutil::WriteFile(dir.file("p2.zer"), Article("<7@x.de>", eda, "Hallo", "Text\r\n"));
  ASSERT_EQ(RunDupeCheck("p2.zer").exitCode, 0);
  EXPECT_EQ(Parse(Read("p2.zer")).size(), 1u);
  // The dupe file stays empty for two reasons: the rolled-back run wrote nothing to it, and this
  // run found no earlier fingerprint.
  EXPECT_EQ(Read("dupes.zer"), "");
  EXPECT_EQ(DupeRows(), 1);
}

// Each buffer is replaced by its own messages in sorted order; the table
// is emptied between buffers.
TEST_F(DupSortE2E, SortedResultReplacesEachBuffer) {
  const std::string eda = TodayEda();
  testutil::WriteFile(dir.file("p1.zer"),
                      Article("<a1@x.de>", eda, "Zeta", "1\r\n") +
                          Article("<a2@x.de>", eda, "Re: alpha", "2\r\n") +
                          Article("<a3@x.de>", eda, "Mitte", "3\r\n") +
                          Article("<a4@x.de>", eda, "Alpha", "4\r\n"));
  testutil::WriteFile(dir.file("p2.zer"), Article("<b1@x.de>", eda, "Sigma", "5\r\n") +
                                              Article("<b2@x.de>", eda, "Beta", "6\r\n"));
  auto r = Run({"-t", "-u", "-eBET", "p1.zer", "p2.zer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The expected order puts a2 ("Re: alpha") next to a4 ("Alpha"), ahead of "Mitte" and "Zeta". So
  // the "Re: " prefix does not move a reply among the subjects starting with R.
  EXPECT_EQ(Values(Read("p1.zer"), "MID"),
            (std::vector<std::string>{"<a2@x.de>", "<a4@x.de>", "<a3@x.de>", "<a1@x.de>"}));
  // p2 holds only its own two messages in subject order. None of p1's sorted messages are carried
  // over.
  EXPECT_EQ(Values(Read("p2.zer"), "MID"), (std::vector<std::string>{"<b2@x.de>", "<b1@x.de>"}));
  // Messages are copied unchanged.
  EXPECT_EQ(Parse(Read("p1.zer"))[0].body, "2\r\n");
}

TEST_F(DupSortE2E, DuplicatesStayOutOfTheSortedBuffer) {
  const std::string eda = TodayEda();
  testutil::WriteFile(dir.file("p1.zer"),
                      Article("<c1@x.de>", eda, "Zeta", "1\r\n") +
                          Article("<c2@x.de>", eda, "Alpha", "2\r\n") +
                          Article("<c1@x.de>", eda, "Zeta", "noch mal\r\n"));
  auto r = Run({"-t", "-u", "-f", "-n", "-e", "p1.zer"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Values(Read("p1.zer"), "MID"), (std::vector<std::string>{"<c2@x.de>", "<c1@x.de>"}));
  EXPECT_EQ(Parse(Read("dupes.zer")).size(), 1u);
}

}  // namespace
