#include "base/zdate.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "base/log.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
const char* const kSummer = "S+02";
const char* const kWinter = "W+01";

// Broken-down time of t; zero fields when the conversion fails, so that a
// broken clock gives a recognisable text instead of garbage.
struct tm Breakdown(time_t t, bool utc) {
  struct tm tmv;
  bool ok = utc ? plat::UtcTime(t, tmv) : plat::LocalTime(t, tmv);
  if (!ok) {
    std::memset(&tmv, 0, sizeof tmv);
    tmv.tm_year = -1900;
    tmv.tm_mon = -1;
  }
  return tmv;
}

// "%04d%02d%02d" into at most 9 bytes (a year beyond 9999 is cut rather
// than overrunning the caller's buffer).
void FormatDay(int year, int month, int day, char* buf9) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  std::memcpy(buf9, text, kDayStampLen);
  buf9[kDayStampLen] = '\0';
}

enum class SundayResult { kFound, kMktimeFailed, kNotFound };

// The last Sunday of the month (0-based `mon`) of `year`: tries the days
// 31 down to 25 at noon, normalised by mktime, and takes the first Sunday.
SundayResult LastSunday(const struct tm& templ, int year, int mon, struct tm& found) {
  for (int day = 31; day >= 25; --day) {
    struct tm t = templ;
    t.tm_year = year - 1900;
    t.tm_mon = mon;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_min = 0;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    if (plat::MakeLocalTime(t) == static_cast<time_t>(-1)) return SundayResult::kMktimeFailed;
    if (t.tm_wday == 0) {
      found = t;
      return SundayResult::kFound;
    }
  }
  return SundayResult::kNotFound;
}

// LastSunday for a season switch; a failure is written to the log (with
// `notFound` when no day was a Sunday) and gives false.
bool SwitchSunday(const struct tm& templ, int year, int mon, const char* notFound,
                  struct tm& found) {
  switch (LastSunday(templ, year, mon, found)) {
    case SundayResult::kFound:
      return true;
    case SundayResult::kMktimeFailed:
      LogPrintf(nullptr, "mktime(&lastSonn) failed\n");
      return false;
    case SundayResult::kNotFound:
      break;
  }
  LogPrintf(nullptr, "%s", notFound);
  return false;
}

// "%04d%02d%02d%02d%02d%02d" of `t` followed by `suffix`.
std::string SecondStamp(const struct tm& t, const char* suffix) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%s", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, suffix);
  return buf;
}

}  // namespace

struct tm LocalBreakdown(time_t t) { return Breakdown(t, false); }

void DayStampOf(time_t t, char* buf9) {
  struct tm tmv = LocalBreakdown(t);
  FormatDay(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, buf9);
}

void DayStamp(char* buf9) { DayStampOf(plat::Now(), buf9); }

void CutOffDayStamp(int32_t days, char* buf9) {
  int64_t back = (static_cast<int64_t>(days) - 1) * kSecondsPerDay;
  DayStampOf(static_cast<time_t>(static_cast<int64_t>(plat::Now()) - back), buf9);
}

const char* ZoneSuffix(int year, int month, int day) {
  if (year < 100) year += 2000;

  struct tm templ;
  if (!plat::LocalTime(plat::Now(), templ)) {
    LogPrintf(nullptr, "localtime(&ltime) failed\n");
    return kWinter;
  }

  struct tm start, end;
  if (!SwitchSunday(templ, year, 2, "Sonntag in Schleife nicht gefunden(Maerz)\n", start) ||
      !SwitchSunday(templ, year, 9, "Sonntag in Schleife nicht gefunden(Oktober\n", end))
    return kWinter;

  // Compared as day stamps: the switch day counts to the new season, the
  // hour of the switch is not considered.
  char startDay[kDayStampLen + 1], endDay[kDayStampLen + 1], date[kDayStampLen + 1];
  FormatDay(start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, startDay);
  FormatDay(end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, endDay);
  FormatDay(year, month, day, date);
  if (std::strcmp(date, startDay) < 0) return kWinter;
  if (std::strcmp(date, endDay) < 0) return kSummer;
  return kWinter;
}

std::string EdaStamp() {
  struct tm t = Breakdown(plat::Now(), true);
  return SecondStamp(t, ZoneSuffix(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
}

std::string LocalTimeStamp() { return SecondStamp(LocalBreakdown(plat::Now()), ""); }

std::string ClockTime() {
  struct tm t = LocalBreakdown(plat::Now());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
  return buf;
}
