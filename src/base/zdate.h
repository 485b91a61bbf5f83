// The date and time texts of the program, all made from plat::Now():
//
//   day stamp         "YYYYMMDD"             local date (update date of
//                                            database rows, cut-off dates)
//   EDA stamp         "YYYYMMDDhhmmssS+02"   UTC, with the zone suffix
//   local time stamp  "YYYYMMDDhhmmss"       local time
//   clock time        "hh:mm"                local time
//
// The zone suffix ("S+02" summer, "W+01" winter) is chosen by date alone:
// from the last Sunday of March up to the day before the last Sunday of
// October it is summer.  Nothing here fails towards the caller: problems
// inside the suffix computation are written to the log and give "W+01";
// a time that cannot be broken down gives zero fields.
//
// The day stamps fill buffers owned by the caller, the other texts are
// returned as strings; the const char* returned by ZoneSuffix points to a
// static literal.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The local broken-down time of t; zero fields (year 0, month 0) when the
// conversion fails.
struct tm LocalBreakdown(time_t t);

// Length of a day stamp without its terminating zero.
constexpr int kDayStampLen = 8;

// Today's local date "%04d%02d%02d" into buf (at least 9 bytes).
void DayStamp(char* buf9);

// The local date of time t as a day stamp (at least 9 bytes).
void DayStampOf(time_t t, char* buf9);

// Cut-off of a maintenance run that keeps `days` days: the local date of
// now minus (days - 1) * 86400 seconds.  Rows whose day stamp compares
// below it (as text) are old.
void CutOffDayStamp(int32_t days, char* buf9);

// "S+02" or "W+01" for the given date; a year below 100 means 2000 + year.
const char* ZoneSuffix(int year, int month, int day);

// Current UTC time and the zone suffix of the UTC date, 18 characters.
std::string EdaStamp();

// Current local time "%04d%02d%02d%02d%02d%02d", 14 characters.
std::string LocalTimeStamp();

// Current local clock time "%02d:%02d", 5 characters.
std::string ClockTime();
