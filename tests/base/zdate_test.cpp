// Date texts: the zone suffix switching days, the EDA stamp (UTC based),
// the local stamps and the maintenance cut-off.
#include "base/zdate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "base/log.h"
#include "support/clock.h"
#include "support/testutil.h"

namespace {

// UTC calendar time of a UTC date and time.
time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// Central European time with its summer time, independent of the zone
// files installed; the clock is fixed through the platform's time source.
class ZDate : public testing::Test {
 protected:
  void SetNow(time_t t) { m_clock.Set(t); }

 private:
  testutil::FixedClock m_clock{"CET-1CEST,M3.5.0,M10.5.0/3", 0};
};

TEST_F(ZDate, ZoneSuffixByDate) {
  SetNow(Utc(2005, 6, 1, 12, 0, 0));
  struct Case {
    int y, m, d;
    const char* want;
  };
  const Case cases[] = {
      {2005, 1, 1, "W+01"},
      {2005, 3, 26, "W+01"},   // the day before the last Sunday of March
      {2005, 3, 27, "S+02"},   // last Sunday of March 2005
      {2005, 7, 1, "S+02"},
      {2005, 10, 29, "S+02"},  // the day before the last Sunday of October
      {2005, 10, 30, "W+01"},  // last Sunday of October 2005
      {2005, 12, 31, "W+01"},
      {2007, 3, 24, "W+01"},
      {2007, 3, 25, "S+02"},   // March 2007 ends on a Saturday
      {2007, 4, 1, "S+02"},    // a Sunday, but summer time started before
      {2007, 10, 28, "W+01"},
      {2024, 3, 31, "S+02"},   // the 31st itself is the last Sunday
      {2024, 3, 30, "W+01"},
      {2024, 10, 26, "S+02"},
      {2024, 10, 27, "W+01"},
      {5, 7, 1, "S+02"},       // two-digit years mean 20xx
      {5, 3, 26, "W+01"},
      {99, 7, 1, "S+02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    EXPECT_STREQ(ZoneSuffix(c.y, c.m, c.d), c.want);
  }
}

TEST_F(ZDate, ZoneSuffixDoesNotDependOnTheCurrentSeason) {
  for (time_t now : {Utc(2010, 1, 15, 3, 0, 0), Utc(2010, 7, 15, 22, 0, 0)}) {
    SetNow(now);
    EXPECT_STREQ(ZoneSuffix(2005, 3, 27), "S+02");
    EXPECT_STREQ(ZoneSuffix(2005, 10, 30), "W+01");
  }
}

TEST_F(ZDate, EdaStampIsUtcWithSuffixOfTheUtcDate) {
  struct Case {
    time_t now;
    const char* want;
  };
  const Case cases[] = {
      {Utc(2005, 3, 27, 12, 0, 0), "20050327120000S+02"},
      {Utc(2005, 1, 2, 3, 4, 5), "20050102030405W+01"},
      // Local time is already past midnight of the switch day; the stamp
      // keeps the UTC date and its summer suffix.
      {Utc(2005, 10, 29, 23, 30, 0), "20051029233000S+02"},
      {Utc(2005, 10, 30, 0, 30, 0), "20051030003000W+01"},
  };
  for (const auto& c : cases) {
    SetNow(c.now);
    const std::string eda = EdaStamp();
    EXPECT_EQ(eda, c.want);
    EXPECT_EQ(eda.size(), 18u);
  }
}

TEST_F(ZDate, LocalStampsUseLocalTime) {
  // 23:30 UTC on 29 October 2005 is 01:30 summer time on the 30th.
  SetNow(Utc(2005, 10, 29, 23, 30, 5));
  char day[9];
  DayStamp(day);
  EXPECT_STREQ(day, "20051030");
  EXPECT_EQ(LocalTimeStamp(), "20051030013005");
  EXPECT_EQ(ClockTime(), "01:30");

  SetNow(Utc(2005, 1, 2, 3, 4, 5));
  EXPECT_EQ(LocalTimeStamp(), "20050102040405");
  EXPECT_EQ(ClockTime(), "04:04");
}

TEST_F(ZDate, CutOffGoesBackDaysMinusOne) {
  SetNow(Utc(2005, 3, 10, 12, 0, 0));
  struct Case {
    int32_t days;
    const char* want;
  };
  const Case cases[] = {
      {1, "20050310"},
      {2, "20050309"},
      {10, "20050301"},
      {30, "20050209"},
      {366, "20040310"},  // 365 days back: no 29 February in between
      {367, "20040309"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    char buf[9];
    CutOffDayStamp(c.days, buf);
    EXPECT_STREQ(buf, c.want);
  }
}

// A clock value that cannot be broken down falls back to winter time and
// notes the failure in the log.
TEST_F(ZDate, BrokenClockFallsBackToWinter) {
  testutil::TempDir dir;
  std::string logName = dir.file("veska.log");
  ASSERT_TRUE(g_LogFile.Open(logName.c_str(), "w", false, 0));
  SetNow(static_cast<time_t>(INT64_C(0x7fffffffffffffff)));
  EXPECT_STREQ(ZoneSuffix(2005, 7, 1), "W+01");
  g_LogFile.Close();
  EXPECT_EQ(testutil::ReadFile(logName), "localtime(&ltime) failed\n");
}

}  // namespace
