/*
 * Turns a RunStatistics record into a fixed-order table of labelled values and prints that table
 * between two separators, choosing signed or unsigned formatting line by line.
 */
#include "report/statistics.h"

#include "base/log.h"

void GetStatisticsLines(const RunStatistics& st, StatisticsLine (&lines)[kStatisticsLineCount]) {
  // The table is built locally and then copied element by element, so every entry of the caller's
  // array is overwritten. The order of these rows, not the order of the struct's fields, sets the
  // print order. Only BuzzWordsIgnored is flagged unsigned, and BytesRead of 5000 shows as 4.
  const StatisticsLine table[kStatisticsLineCount] = {
      {"Msgs (all)         : ", st.MsgsAll, false, false},
      {"Mails (all)        : ", st.MailsAll, false, false},
      {"News (all)         : ", st.NewsAll, false, false},
      {"NewsTested         : ", st.NewsTested, false, false},
      {"NewsRegistered     : ", st.NewsRegistered, false, false},
      {"Whitelisted        : ", st.Whitelisted, false, false},
      {"DupesDeleted       : ", st.DupesDeleted, false, false},
      {"MsgsIgnored (cons) : ", st.MsgsIgnoredCons, false, false},
      {"SpamMsgs           : ", st.SpamMsgs, false, true},
      {"WordsProcessed     : ", st.WordsProcessed, false, false},
      {"BuzzWordsIgnored   : ", st.BuzzWordsIgnored, true, false},
      {"WordsIgnoredMsg    : ", st.WordsIgnoredMsg, false, false},
      {"WordsIgnoredHeader : ", st.WordsIgnoredHeader, false, false},
      {"WordsNewOrDel      : ", st.WordsNewOrDel, false, false},
      {"WordsUpd           : ", st.WordsUpd, false, false},
      {"HeaderAll          : ", st.HeaderAll, false, false},
      {"HeaderIgnored      : ", st.HeaderIgnored, false, false},
      {"DupeTab RecsDel    : ", st.DupeTabRecsDel, false, false},
      {"DupeTab Inserts    : ", st.DupeTabInserts, false, false},
      {"KB read            : ", st.BytesRead / 1024, false, false},
  };
  for (int i = 0; i < kStatisticsLineCount; ++i) lines[i] = table[i];
}

void PrintStatistics(const RunStatistics& st) {
  StatisticsLine lines[kStatisticsLineCount];
  GetStatisticsLines(st, lines);
  LogSeparator(stdout);
  for (const StatisticsLine& l : lines) {
    if (l.isUnsigned) {
      // %7u and %7d right-align the value in seven columns; before printing, the 64-bit value is
      // cast to the 32-bit type that matches the format.
      LogPrintf(stdout, "%s%7u\n", l.label, static_cast<uint32_t>(l.value));
    } else {
      LogPrintf(stdout, "%s%7d\n", l.label, static_cast<int32_t>(l.value));
    }
  }
  LogSeparator(stdout);
}
