/*
 * Implements cDumpParser. Run walks the tables in schema order: for each it reads the header line
 * and the column-name line, tells the sink StartTable, then reads rows until the closing line or
 * the next table's header; after the last table, ReadTail. Every line comes through NextLine,
 * which hands a line back a second time when m_pending is set because a word table ended at the
 * next header. ReadRow cuts each row into values in place in the reader's buffer, checks them by
 * the table's kinds and passes them to the sink's AddRow. A failing step sets m_error through Fail
 * and returns false, and each caller returns it at once, so the first fault ends Run.
 */
#include "import/dumpparser.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace {

// Folds only ASCII letters; every other byte must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name of column `column` of table `index`.
std::string ColumnName(int index, int column) {
  // Skips one comma-separated name per column before `column`; column 1 of "wort,anzahl,upddate"
  // drops "wort," and returns "anzahl", and for the last column find gives npos, so substr takes
  // the rest.
  std::string_view names = cSpamDB::kTables[index].columns;
  for (int i = 0; i < column; ++i) names.remove_prefix(names.find(',') + 1);
  return std::string(names.substr(0, names.find(',')));
}

}  // namespace

bool cDumpParser::Fail(long line, const char* fmt, ...) {
  // Room for "Zeile ", any long and the ": ".
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "Zeile %ld: ", line);
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The argument list is measured through a copy, as one vsnprintf uses up a va_list; the text is
  // then written into a string of exactly that length, passing size+1 for the terminator
  // std::string keeps.  A formatting error (n < 0) leaves an empty text.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
  va_end(ap);
  m_error = prefix + text;
  return false;
}

cDumpParser::Got cDumpParser::NextLine() {
  // m_line and m_len still hold the header line read earlier, so it is returned without reading.
  if (m_pending) {
    m_pending = false;
    return Got::kLine;
  }
  switch (m_in.Next(m_line, m_len)) {
    case cLineReader::Result::kLine:
      break;
    case cLineReader::Result::kEnd:
      return Got::kEnd;
    case cLineReader::Result::kTooLong:
      // The overlong line is named by the number after the last line read.
      Fail(m_in.LineNo() + 1, "laenger als %lu Bytes", static_cast<unsigned long>(m_in.MaxLine()));
      return Got::kFailed;
    case cLineReader::Result::kReadError:
      m_error = "Lesefehler nach Zeile " + std::to_string(m_in.LineNo()) + ": " +
                plat::ErrorText(m_in.ReadErrno());
      return Got::kFailed;
  }
  // The bytes a value cannot hold: the NUL would cut it short, a CR is
  // only allowed as part of the line end.
  if (std::memchr(m_line, '\0', m_len)) {
    Fail(m_in.LineNo(), "Nullbyte in der Zeile");
    return Got::kFailed;
  }
  if (std::memchr(m_line, '\r', m_len)) {
    Fail(m_in.LineNo(), "CR (0x0D) mitten in der Zeile");
    return Got::kFailed;
  }
  return Got::kLine;
}

bool cDumpParser::Run() {
  m_error.clear();
  for (int i = 0; i < cSpamDB::kTableCount; ++i) {
    // The frame lines are checked before StartTable, so the sink only hears of a table whose
    // header and column names are right.
    if (!ReadHeader(i) || !ReadColumnNames(i)) return false;
    std::string err;
    if (!m_sink.StartTable(i, err))
      return Fail(m_in.LineNo(), "Fehler beim Laden in Tabelle %s: %s", cSpamDB::kTables[i].name,
                  err.c_str());
    if (!ReadRows(i)) return false;
  }
  return ReadTail();
}

bool cDumpParser::ReadHeader(int index) {
  const char* name = cSpamDB::kTables[index].name;
  const Got got = NextLine();
  if (got == Got::kFailed) return false;
  if (got == Got::kEnd) {
    // End of input before any line was read is an empty file, reported without a line number.
    if (m_in.LineNo() == 0) {
      m_error = "Datei ist leer";
      return false;
    }
    return Fail(m_in.LineNo(), "Dateiende, es fehlt die Tabelle %s", name);
  }
  std::string_view found;
  if (!ParseHeaderLine(std::string_view(m_line, m_len), found))
    return Fail(m_in.LineNo(), "\"%.*s%s%.*s\" erwartet", static_cast<int>(kDumpHeaderPrefix.size()),
                kDumpHeaderPrefix.data(), name, static_cast<int>(kDumpHeaderSuffix.size()),
                kDumpHeaderSuffix.data());
  // An unknown name and a known table in the wrong place get different messages.
  const int at = DumpTableIndex(found);
  if (at < 0)
    return Fail(m_in.LineNo(), "unbekannte Tabelle <%.*s>", static_cast<int>(found.size()),
                found.data());
  if (at != index)
    return Fail(m_in.LineNo(), "Tabelle %s erwartet, gefunden: %.*s", name,
                static_cast<int>(found.size()), found.data());
  return true;
}

bool cDumpParser::ReadColumnNames(int index) {
  const std::string expected = ColumnNameLine(index);
  const Got got = NextLine();
  if (got == Got::kFailed) return false;
  if (got == Got::kEnd)
    return Fail(m_in.LineNo(), "Dateiende, es fehlt die Spaltenzeile der Tabelle %s",
                cSpamDB::kTables[index].name);
  // The line must match the ';' form of the schema's column list, case ignored.
  if (!SameIgnoringCase(std::string_view(m_line, m_len), expected))
    return Fail(m_in.LineNo(), "Spaltenzeile \"%s\" der Tabelle %s erwartet", expected.c_str(),
                cSpamDB::kTables[index].name);
  return true;
}

bool cDumpParser::ReadRows(int index) {
  const DumpTableFormat& format = kDumpFormats[index];
  const char* name = cSpamDB::kTables[index].name;
  for (;;) {
    const Got got = NextLine();
    if (got == Got::kFailed) return false;
    if (got == Got::kEnd) {
      // A table with a closing line lacks it; otherwise this is a word table, and since only
      // goodwords and badwords lack a closing line, index + 1 is always a table.
      if (format.closingLine)
        return Fail(m_in.LineNo(), "Dateiende in Tabelle %s, es fehlt die Schlusszeile", name);
      return Fail(m_in.LineNo(), "Dateiende, es fehlt die Tabelle %s",
                  cSpamDB::kTables[index + 1].name);
    }
    const std::string_view line(m_line, m_len);
    // Zero rows in a one-row table are caught here; a second row is refused in ReadRow.
    if (format.closingLine && line == kDumpClosingLine) {
      if (format.oneRow && m_rows[index] != 1)
        return Fail(m_in.LineNo(), "Tabelle %s muss genau eine Zeile enthalten", name);
      return true;
    }
    std::string_view header;
    // Only word tables look for the next header; their rows have at least two ';' and
    // ParseHeaderLine refuses any line with ';', so no row ends the table.
    if (!format.closingLine && ParseHeaderLine(line, header)) {
      // The next table begins; its header is read again there.
      m_pending = true;
      return true;
    }
    if (!ReadRow(index)) return false;
  }
}

bool cDumpParser::ReadRow(int index) {
  const DumpTableFormat& format = kDumpFormats[index];
  const char* name = cSpamDB::kTables[index].name;
  // Taken before anything can fail, so every message names this row's line.
  const long lineNo = m_in.LineNo();

  // The separators, and the line's end behind the last field.
  m_fieldEnds.clear();
  // The position of each ';', then m_len, so count is the number of fields: one more than
  // separators.
  for (size_t i = 0; i < m_len; ++i)
    if (m_line[i] == ';') m_fieldEnds.push_back(i);
  m_fieldEnds.push_back(m_len);
  const int count = static_cast<int>(m_fieldEnds.size());
  // Fewer fields than columns always fail; more are allowed only for a table with a free column.
  if (count < format.columns || (count > format.columns && format.freeColumn < 0))
    return Fail(lineNo, "%d statt %d Felder (Tabelle %s)", count, format.columns, name);

  // Cut the line into its values in place; the free column takes the
  // fields the others leave.
  const int extra = count - format.columns;
  const char* fields[kMaxDumpColumns];
  size_t lengths[kMaxDumpColumns];
  for (int c = 0; c < format.columns; ++c) {
    const int first = c + (format.freeColumn >= 0 && c > format.freeColumn ? extra : 0);
    const int last = c + (format.freeColumn >= 0 && c >= format.freeColumn ? extra : 0);
    const size_t start = first == 0 ? 0 : m_fieldEnds[first - 1] + 1;
    const size_t end = m_fieldEnds[last];
    // Each column becomes a NUL-terminated string inside the line buffer; the ';' inside a free
    // column, written before its end, stays as part of its text.
    m_line[end] = '\0';
    fields[c] = m_line + start;
    lengths[c] = end - start;
  }

  const char* values[kMaxDumpColumns];
  for (int c = 0; c < format.columns; ++c) {
    bool isNull = false;
    if (!CheckValue(format.kinds[c], std::string_view(fields[c], lengths[c]), isNull))
      return Fail(lineNo, "Spalte %s der Tabelle %s: <%s> ist keine Zahl im erlaubten Bereich",
                  ColumnName(index, c).c_str(), name, fields[c]);
    // Only kinds that allow it turn "NULL" into nullptr; for kText the word NULL is passed on as
    // text.
    values[c] = isNull ? nullptr : fields[c];
  }
  // A second row of a one-row table is refused before the sink sees it.
  if (format.oneRow && m_rows[index] == 1)
    return Fail(lineNo, "Tabelle %s muss genau eine Zeile enthalten", name);

  bool duplicate = false;
  std::string err;
  if (!m_sink.AddRow(values, duplicate, err)) {
    // The message names the first field, the row's key.
    if (duplicate) return Fail(lineNo, "<%s> steht mehrfach in Tabelle %s", fields[0], name);
    return Fail(lineNo, "Fehler beim Laden in Tabelle %s: %s", name, err.c_str());
  }
  // Counted only after the sink took the row.
  ++m_rows[index];
  ++m_total;
  // The callback runs only when one was set and every is positive, e.g. with every 1000 at rows
  // 1000, 2000 and so on.
  if (m_progressEvery > 0 && m_total % m_progressEvery == 0 && m_progress) m_progress(m_total);
  return true;
}

// After the last table's closing line only empty lines may follow; the end of input is success.
bool cDumpParser::ReadTail() {
  for (;;) {
    const Got got = NextLine();
    if (got == Got::kFailed) return false;
    if (got == Got::kEnd) return true;
    // Blank lines an editor may have added are harmless.
    if (m_len != 0) return Fail(m_in.LineNo(), "Text nach dem Ende des Dumps");
  }
}
