// The run's counters (RunStatistics), with the statistics block printed at
// the end of a run.  The record is a plain value owned by the buffer run
// and passed down by reference; counters only grow during a run.
#pragma once

#include <cstdint>

struct RunStatistics {
  int32_t MsgsAll = 0;
  int32_t MailsAll = 0;
  int32_t NewsAll = 0;
  int32_t Whitelisted = 0;
  int32_t NewsTested = 0;
  int32_t NewsRegistered = 0;
  int32_t SpamMsgs = 0;
  int32_t DupesDeleted = 0;
  int32_t DupeTabRecsDel = 0;
  int32_t DupeTabInserts = 0;
  int32_t WordsUpd = 0;
  int32_t WordsNewOrDel = 0;
  int32_t WordsIgnoredHeader = 0;
  int32_t WordsIgnoredMsg = 0;
  int32_t WordsProcessed = 0;
  uint32_t BuzzWordsIgnored = 0;
  int32_t MsgsIgnoredCons = 0;
  int32_t HeaderAll = 0;
  int32_t HeaderIgnored = 0;
  int64_t BytesRead = 0;
};

// One line of the statistics block: the padded label with its ": " and
// the value.  BuzzWordsIgnored is the one unsigned counter; SpamMsgs is the
// line the report message marks.  `label` points to a static text.
struct StatisticsLine {
  const char* label;
  int64_t value;
  bool isUnsigned;
  bool isSpamCount;
};
constexpr int kStatisticsLineCount = 20;
// The lines in print order, shared by the console block and the report
// message.  "KB read" is BytesRead / 1024, rounded down.
void GetStatisticsLines(const RunStatistics& st, StatisticsLine (&lines)[kStatisticsLineCount]);

// Writes the statistics block to stdout and the log.
void PrintStatistics(const RunStatistics& st);
