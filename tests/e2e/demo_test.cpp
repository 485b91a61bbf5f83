// The steps of scripts/demo.sh over the sample buffers in examples/: train
// a fresh database from good.zer and bad.zer, filter a copy of poll.zer,
// and check that exactly the spam listed in poll_spam.mid was marked.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/e2e_util.h"

using testutil::ReadFile;
using testutil::RunVeska;
using testutil::WriteFile;

namespace {

// Reads one of the sample files from the examples directory of the source tree named by
// VESKA_SOURCE_DIR, so the test sees the same data the demo script uses.
std::string Example(const std::string& name) {
  return ReadFile(std::string(VESKA_SOURCE_DIR) + "/examples/" + name);
}

TEST(DemoTest, TrainedFilterMarksTheSpamOfThePollAndNothingElse) {
  testutil::TempDir dir;
  // The samples are copied into the temporary directory because the test run rewrites poll.zer in
  // place; the originals are read again from the source tree for comparison.
  for (const char* name : {"good.zer", "bad.zer", "poll.zer"}) WriteFile(dir.file(name), Example(name));
  std::set<std::string> spamMids;
  std::istringstream list(Example("poll_spam.mid"));
  // Empty lines, such as one after the last ID, are skipped so that no empty message ID lands in
  // the set.
  for (std::string mid; std::getline(list, mid);)
    if (!mid.empty()) spamMids.insert(mid);
  ASSERT_FALSE(spamMids.empty());

  auto g = RunVeska({"-g", "-n", "-ddemo.db", "-oveska.log", "good.zer"}, dir.path());
  ASSERT_EQ(g.exitCode, 0) << g.err;
  auto b = RunVeska({"-b", "-n", "-ddemo.db", "-oveska.log", "bad.zer"}, dir.path());
  ASSERT_EQ(b.exitCode, 0) << b.err;
  auto t = RunVeska({"-t", "-u", "-n", "-ddemo.db", "-oveska.log", "poll.zer"}, dir.path(),
                    {"TMP=" + dir.path()});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out.find("WARNUNG"), std::string::npos) << t.out;

  std::string original = Example("poll.zer");
  auto before = e2e::Parse(original);
  auto after = e2e::Parse(ReadFile(dir.file("poll.zer")));
  // The poll holds 30 mails; the same count afterwards shows that filtering only adds headers and
  // never drops, merges or splits a mail.
  ASSERT_EQ(before.size(), 30u);
  ASSERT_EQ(after.size(), before.size());
  // Mails are compared by position: ID and body must be unchanged, both marking headers present
  // exactly for the listed IDs, and the unmarked mails keep their headers unchanged.
  for (size_t i = 0; i < after.size(); ++i) {
    const auto& m = after[i];
    SCOPED_TRACE(m.Get("BET"));
    EXPECT_EQ(m.Get("MID"), before[i].Get("MID"));
    EXPECT_EQ(m.body, before[i].body);
    bool spam = spamMids.count(m.Get("MID")) > 0;
    EXPECT_EQ(m.Has("X-VESKA-SPAMICITY"), spam);
    EXPECT_EQ(m.Has("X-VESKA-SPAM-ID"), spam);
    if (!spam) {
      EXPECT_EQ(m.headers, before[i].headers);
    }
  }
  char line[64];
  // The summary right-aligns the number of marked mails in seven places, so three spam mails give
  // "SpamMsgs           :       3".
  snprintf(line, sizeof line, "SpamMsgs           : %7d\n", static_cast<int>(spamMids.size()));
  EXPECT_NE(t.out.find(line), std::string::npos) << t.out;
}

}  // namespace
