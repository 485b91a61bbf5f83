#include "report/reportmail.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "base/cfile.h"
#include "base/log.h"
#include "base/version.h"
#include "base/zdate.h"
#include "zconnect/xpmsg.h"

const char* const kDefaultReportDomain = "localhost";

namespace {

constexpr const char* kProductWord = "veska";
constexpr const char* kReportSeparator = "---------------------------------------------\r\n";

// Appends printf-formatted text to `out`.
void Appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof line) {
    out.append(line, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  out.append(big.data(), static_cast<size_t>(n));
}

std::string ReportBody(const DbCounts& counts, const RunStatistics& st) {
  std::string body;
  body.reserve(1024);
  Appendf(body, "%s - Filterbericht\r\n", MailerVersion());
  body += kReportSeparator;
  body += "\r\n";

  StatisticsLine lines[kStatisticsLineCount];
  GetStatisticsLines(st, lines);
  for (const StatisticsLine& l : lines) {
    if (l.isUnsigned) {
      Appendf(body, "%s%7u\r\n", l.label, static_cast<uint32_t>(l.value));
    } else {
      // The spam count is what the reader looks for first: it is marked.
      Appendf(body, "%s%7ld%s\r\n", l.label, static_cast<long>(static_cast<int32_t>(l.value)),
              l.isSpamCount ? " *" : "");
    }
  }
  body += kReportSeparator;

  body += "Status Spam-DB\r\n\r\n";
  Appendf(body, "GoodMsgs           : %7d\r\n", counts.GoodMsgs);
  Appendf(body, "BadMsgs            : %7d\r\n", counts.BadMsgs);
  Appendf(body, "GoodWords          : %7d\r\n", counts.GoodWords);
  Appendf(body, "BadWords           : %7d\r\n", counts.BadWords);
  Appendf(body, "WordsNot           : %7d\r\n", counts.WordsNot);
  Appendf(body, "WordsNotHeader     : %7d\r\n", counts.WordsNotHeader);
  body += kReportSeparator;

  if (g_LogFile.IsOpen()) Appendf(body, "Protokolldatei     : %s\r\n", g_LogFile.Name());
  return body;
}

// Where the messages of the buffer end when DOS end-of-file marks follow
// them, or -1 when the buffer does not end in such marks (or cannot be
// read whole).  Only a buffer whose last byte is a mark is read through.
int64_t EndBeforeEofMarks(const char* bufferName) {
  cFile buffer;
  if (!buffer.Open(bufferName, "rb", true, 0)) return -1;
  FILE* in = buffer.Stream();
  if (fseeko(in, -1, SEEK_END) != 0 || std::getc(in) != '\x1A') return -1;
  std::rewind(in);
  FILE* err = LogStream() ? LogStream() : stderr;
  cXPMsg msg;
  int64_t end = 0;
  int rc;
  while ((rc = msg.ReadMsg(in, err)) == RC_OK) end = msg.OfsEnde();
  return rc == RC_EOF ? end : -1;
}

}  // namespace

bool WriteReportMail(const Parms& parms, const char* bufferName, const DbCounts& counts,
                     const RunStatistics& st) {
  const char* board = parms.logbrett.c_str();
  LogPrintf(nullptr, "Creating Log-Mail in Puffer <%s>\n", bufferName);
  LogPrintf(nullptr, "                     Brett  <%s>\n", board);

  const char* domain = parms.logdomain.empty() ? kDefaultReportDomain : parms.logdomain.c_str();
  std::string subject = ClockTime();
  Appendf(subject, " VESKA - Filterbericht   %2ld SpamMsgs", static_cast<long>(st.SpamMsgs));
  std::string mid = LocalTimeStamp();
  Appendf(mid, "@%s.%s", kProductWord, domain);
  const std::string abs = std::string(kProductWord) + "@" + domain;

  cXPMsg msg;
  msg.AddHeader("EMP", board);
  msg.AddHeader("EDA", EdaStamp().c_str());
  msg.AddHeader("BET", subject.c_str());
  msg.AddHeader("MID", mid.c_str());
  msg.AddHeader("ABS", abs.c_str());
  msg.AddHeader("MAILER", MailerVersion());
  msg.AddHeader("ROT", "");
  if (msg.SetBody(ReportBody(counts, st).c_str()) != 0) return false;
  msg.AddLenHeader();

  // End-of-file marks behind the last message would stand in front of the
  // report and spoil its first line; they go, as the reader drops them.
  const int64_t marksAt = EndBeforeEofMarks(bufferName);
  if (marksAt >= 0 && plat::Truncate(bufferName, marksAt) != 0) {
    int e = errno;
    LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(e));
    LogPrintf(stderr, "Fehler beim Schreiben der Datei %s\n", bufferName);
    return false;
  }

  // The size before the append, to cut a partly written report off again:
  // the buffer must stay importable.
  plat::FileStatus before;
  bool existed = plat::Stat(bufferName, before);

  cFile buffer;
  if (!buffer.Open(bufferName, "a+b", false, 0)) return false;

  bool ok = msg.WriteRawMsg(buffer.Stream(), stderr) == 0;
  // Buffered bytes that cannot be written show up only at the close.
  if (buffer.Close() != 0) ok = false;
  if (!ok) {
    if (existed) {
      plat::Truncate(bufferName, before.size);
    } else {
      plat::Remove(bufferName);
    }
  }
  return ok;
}
