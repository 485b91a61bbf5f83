// Reading a dump: the line reader and the parser's rules, with a sink that
// records what it is handed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/dumpparser.h"
#include "import/linereader.h"
#include "support/testutil.h"
#include "support/streams.h"

namespace {

// Records tables and rows as "T:<name>" and "<v1>|<v2>" (SQL NULL as
// <null>); refuses a first value seen before in the same table, like the
// store's keys, and fails on a row whose first value is "FAIL".
class RecordingSink : public cDumpSink {
 public:
  // Names the table from cSpamDB::kTables by the same index the parser hands in. It clears the
  // seen keys, so a first value is refused only when it repeats inside one table. It takes the
  // column count that AddRow joins from kDumpFormats.
  bool StartTable(int index, std::string&) override {
    calls.push_back(std::string("T:") + cSpamDB::kTables[index].name);
    m_keys.clear();
    m_columns = kDumpFormats[index].columns;
    return true;
  }
  // The "FAIL" check comes before the key check, so a failing row never enters m_keys.
  // duplicateKey is reset first, so that failure reaches the parser as a plain load error carrying
  // err, not as a duplicate.
  bool AddRow(const char* const* values, bool& duplicateKey, std::string& err) override {
    duplicateKey = false;
    if (values[0] && std::string(values[0]) == "FAIL") {
      err = "disk I/O error";
      return false;
    }
    // set::insert reports false in .second when the value is already present. The sink then
    // answers a duplicate with err left empty, and the parser words that message itself, as the
    // "HALLO;5;NULL" case expects. A null first value is never checked.
    if (values[0] && !m_keys.insert(values[0]).second) {
      duplicateKey = true;
      return false;
    }
    std::string row;
    for (int c = 0; c < m_columns; ++c) {
      if (c) row += '|';
      // A null pointer stands for SQL NULL. kRecorded shows the parser passing the word "NULL" in
      // goodwords as text, while the same text in the date column arrives as null.
      row += values[c] ? values[c] : "<null>";
    }
    calls.push_back(row);
    return true;
  }
  std::vector<std::string> calls;

 private:
  std::set<std::string> m_keys;
  int m_columns = 0;
};

// A dump as the program writes it, with a row or more where a table may
// have them; the comments are its line numbers.
const char* const kDumpLines[] = {
    "--- Dump table goodwords ----",       // 1
    "wort;anzahl;upddate",                 // 2
    "HALLO;2;20240101",                    // 3
    "NULL;-2147483648;NULL",               // 4
    "--- Dump table badwords ----",        // 5
    "wort;anzahl;upddate",                 // 6
    "\x81\x42\x45R;--- Dump table x ----;1;20240101",  // 7
    "--- Dump table goodmsgscnt ----",     // 8
    "anzahl",                              // 9
    "3",                                   // 10
    "---------------------------------",   // 11
    "--- Dump table badmsgscnt ----",      // 12
    "anzahl",                              // 13
    "1",                                   // 14
    "---------------------------------",   // 15
    "--- Dump table wordsnot ----",        // 16
    "wort",                                // 17
    "---------------------------------",   // 18
    "--- Dump table wordsnotheader ----",  // 19
    "wort",                                // 20
    "---------------------------------",   // 21
    "--- Dump table goodcrc32 ----",       // 22
    "crc32;upddate",                       // 23
    "4294967295;20240101",                 // 24
    "---------------------------------",   // 25
    "--- Dump table badcrc32 ----",        // 26
    "crc32;upddate",                       // 27
    "---------------------------------",   // 28
    "--- Dump table dupecheck ----",       // 29
    "crc64;eda",                           // 30
    "A1B2;NULL",                           // 31
    "---------------------------------",   // 32
    "--- Dump table version ----",         // 33
    "major;minor",                         // 34
    "0;91",                                // 35
    "---------------------------------",   // 36
};
constexpr int kLines = sizeof kDumpLines / sizeof kDumpLines[0];

// A word may hold ';' (taken whole from a header value), and "NULL" is a
// word like any other.
const std::vector<std::string> kRecorded = {
    "T:goodwords", "HALLO|2|20240101", "NULL|-2147483648|<null>",
    "T:badwords", "\x81\x42\x45R;--- Dump table x ----|1|20240101",
    "T:goodmsgscnt", "3", "T:badmsgscnt", "1", "T:wordsnot", "T:wordsnotheader",
    "T:goodcrc32", "4294967295|20240101", "T:badcrc32", "T:dupecheck", "A1B2|<null>",
    "T:version", "0|91"};

// One edit of the dump: line `line` (1-based) replaced by `text`, or taken
// out with nullptr; with `cut` everything behind `line` is taken out.
struct Edit {
  int line = 0;
  const char* text = nullptr;
  bool cut = false;
};

// Every edit is checked against every line, and a later replacement of the same line wins. The
// replacement text may hold '\n' to add lines; those inner ends stay LF even when eol is "\r\n".
std::string Dump(const std::vector<Edit>& edits = {}, const char* eol = "\n") {
  std::string out;
  for (int i = 1; i <= kLines; ++i) {
    const char* line = kDumpLines[i - 1];
    bool keep = true;
    for (const Edit& e : edits) {
      if (e.cut && i > e.line) keep = false;
      if (!e.cut && e.line == i) {
        line = e.text;
        keep = line != nullptr;
      }
    }
    // keep is true only when line is non-null, so the std::string construction never sees nullptr.
    if (keep) out += std::string(line) + eol;
  }
  return out;
}

struct Parsed {
  bool ok = false;
  std::string error;
  std::vector<std::string> calls;
};

// The stream, reader, sink and parser are locals in one scope, so the reader and sink outlive the
// parser that refers to them. The 1 << 20 (1 MiB) line limit lies far above any line here. Calls
// are copied out even when Run fails, so tests can see what reached the sink before a fault.
Parsed Parse(const std::string& text) {
  msgtest::FileStream in(text);
  cLineReader reader(in.get(), 1 << 20);
  RecordingSink sink;
  cDumpParser parser(reader, sink);
  Parsed p;
  p.ok = parser.Run();
  p.error = parser.Error();
  p.calls = sink.calls;
  return p;
}

TEST(DumpParserTest, ReadsEveryTableAndRowWithLfOrCrLf) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string lf = Dump();
  // Besides LF and CR LF, a last line with no line end and empty lines after the final closing
  // line must parse to the same calls.
  const Case cases[] = {
      {"LF", lf},
      {"CR LF", Dump({}, "\r\n")},
      {"last line without its line end", lf.substr(0, lf.size() - 1)},
      {"empty lines behind the end", lf + "\n\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse(c.text);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.calls, kRecorded);
  }
}

TEST(DumpParserTest, TheFreeColumnTakesTheSeparatorsTheOthersLeave) {
  struct Case {
    Edit edit;
    const char* row;
  };
  // The word column of goodwords and the second column of dupecheck take whatever ';' the other
  // fields leave. In "A;B;C;-1;NULL" the last two fields give -1 and NULL, and "A;B;C" becomes the
  // word. In "A1B2;2024;01" the first field is A1B2 and the rest is "2024;01". "A1B2;" gives an
  // empty text, not NULL.
  const Case cases[] = {
      {{3, ";;2;20240101"}, ";|2|20240101"},
      {{3, "A;B;C;-1;NULL"}, "A;B;C|-1|<null>"},
      {{31, "A1B2;2024;01"}, "A1B2|2024;01"},
      {{31, "A1B2;"}, "A1B2|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit.text);
    const Parsed p = Parse(Dump({c.edit}));
    EXPECT_TRUE(p.ok) << p.error;
    std::vector<std::string> expected = kRecorded;
    for (std::string& call : expected)
      if (call == (c.edit.line == 3 ? "HALLO|2|20240101" : "A1B2|<null>")) call = c.row;
    EXPECT_EQ(p.calls, expected);
  }
}

TEST(DumpParserTest, AFaultEndsTheReadingWithItsLineNumber) {
  struct Case {
    std::vector<Edit> edits;
    const char* error;
  };
  const Case cases[] = {
      {{{3, "HALLO;2"}}, "Zeile 3: 2 statt 3 Felder (Tabelle goodwords)"},
      {{{3, "HALLO;2;20240101;x"}},
       "Zeile 3: Spalte upddate der Tabelle goodwords: <x> ist keine Zahl im erlaubten Bereich"},
      {{{24, "4294967295;20240101;1"}}, "Zeile 24: 3 statt 2 Felder (Tabelle goodcrc32)"},
      {{{35, "0;91;1"}}, "Zeile 35: 3 statt 2 Felder (Tabelle version)"},
      {{{24, "1;2024-01-01"}},
       "Zeile 24: Spalte upddate der Tabelle goodcrc32: <2024-01-01> ist keine Zahl im erlaubten "
       "Bereich"},
      {{{3, ""}}, "Zeile 3: 1 statt 3 Felder (Tabelle goodwords)"},
      {{{24, "4294967295"}}, "Zeile 24: 1 statt 2 Felder (Tabelle goodcrc32)"},
      {{{3, "HALLO;zwei;20240101"}},
       "Zeile 3: Spalte anzahl der Tabelle goodwords: <zwei> ist keine Zahl im erlaubten Bereich"},
      {{{3, "HALLO;2147483648;20240101"}},
       "Zeile 3: Spalte anzahl der Tabelle goodwords: <2147483648> ist keine Zahl im erlaubten "
       "Bereich"},
      {{{3, "HALLO;;20240101"}},
       "Zeile 3: Spalte anzahl der Tabelle goodwords: <> ist keine Zahl im erlaubten Bereich"},
      {{{10, "NULL"}},
       "Zeile 10: Spalte anzahl der Tabelle goodmsgscnt: <NULL> ist keine Zahl im erlaubten "
       "Bereich"},
      {{{24, "-1;20240101"}},
       "Zeile 24: Spalte crc32 der Tabelle goodcrc32: <-1> ist keine Zahl im erlaubten Bereich"},
      {{{24, "4294967296;20240101"}},
       "Zeile 24: Spalte crc32 der Tabelle goodcrc32: <4294967296> ist keine Zahl im erlaubten "
       "Bereich"},
      {{{35, "0;9a"}},
       "Zeile 35: Spalte minor der Tabelle version: <9a> ist keine Zahl im erlaubten Bereich"},
      {{{5, "--- Dump table spamwords ----"}}, "Zeile 5: unbekannte Tabelle <spamwords>"},
      {{{8, "--- Dump table badmsgscnt ----"}},
       "Zeile 8: Tabelle goodmsgscnt erwartet, gefunden: badmsgscnt"},
      {{{1, "--- Dump table badwords ----"}},
       "Zeile 1: Tabelle goodwords erwartet, gefunden: badwords"},
      {{{2, nullptr}},
       "Zeile 2: Spaltenzeile \"wort;anzahl;upddate\" der Tabelle goodwords erwartet"},
      {{{23, "crc32;upddate;x"}},
       "Zeile 23: Spaltenzeile \"crc32;upddate\" der Tabelle goodcrc32 erwartet"},
      {{{12, nullptr}}, "Zeile 12: \"--- Dump table badmsgscnt ----\" erwartet"},
      {{{1, "wort;anzahl;upddate"}}, "Zeile 1: \"--- Dump table goodwords ----\" erwartet"},
      {{{11, "-------------------------------- "}},
       "Zeile 11: Spalte anzahl der Tabelle goodmsgscnt: <-------------------------------- > ist "
       "keine Zahl im erlaubten Bereich"},
      {{{1, nullptr, true}},
       "Zeile 1: Dateiende, es fehlt die Spaltenzeile der Tabelle goodwords"},
      {{{4, nullptr, true}}, "Zeile 4: Dateiende, es fehlt die Tabelle badwords"},
      {{{7, nullptr, true}}, "Zeile 7: Dateiende, es fehlt die Tabelle goodmsgscnt"},
      {{{15, nullptr, true}}, "Zeile 15: Dateiende, es fehlt die Tabelle wordsnot"},
      {{{24, nullptr, true}},
       "Zeile 24: Dateiende in Tabelle goodcrc32, es fehlt die Schlusszeile"},
      {{{35, nullptr, true}}, "Zeile 35: Dateiende in Tabelle version, es fehlt die Schlusszeile"},
      {{{10, "3\n4"}}, "Zeile 11: Tabelle goodmsgscnt muss genau eine Zeile enthalten"},
      {{{10, nullptr}}, "Zeile 10: Tabelle goodmsgscnt muss genau eine Zeile enthalten"},
      {{{3, "HAL\rLO;2;20240101"}}, "Zeile 3: CR (0x0D) mitten in der Zeile"},
      {{{31, "A1B2;NULL\r\r"}}, "Zeile 31: CR (0x0D) mitten in der Zeile"},
      {{{36, "---------------------------------\nx"}}, "Zeile 37: Text nach dem Ende des Dumps"},
      {{{4, "HALLO;5;NULL"}}, "Zeile 4: <HALLO> steht mehrfach in Tabelle goodwords"},
      {{{4, "FAIL;5;NULL"}}, "Zeile 4: Fehler beim Laden in Tabelle goodwords: disk I/O error"},
  };
  // The whole text is traced, so a failing case shows the exact input it parsed.
  for (const Case& c : cases) {
    const std::string text = Dump(c.edits);
    SCOPED_TRACE(text);
    const Parsed p = Parse(text);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }

  // A NUL cannot be put into the table of texts above.
  std::string nul = Dump();
  nul.insert(nul.find("HALLO") + 2, 1, '\0');
  EXPECT_EQ(Parse(nul).error, "Zeile 3: Nullbyte in der Zeile");
  // An empty file has its own message, with no line number.
  EXPECT_EQ(Parse("").error, "Datei ist leer");
}

// With a step of 3, the callback fires after the 3rd and 6th of the 8 rows, but not at 8, since 8
// is no multiple of 3. Rows(i) counts per table index: goodwords (0) has 2 rows and wordsnot (4)
// has none.
TEST(DumpParserTest, CountsRowsAndReportsProgress) {
  msgtest::FileStream in(Dump());
  cLineReader reader(in.get(), 1 << 20);
  RecordingSink sink;
  cDumpParser parser(reader, sink);
  std::vector<long> progress;
  parser.SetProgress(3, [&](long rows) { progress.push_back(rows); });
  ASSERT_TRUE(parser.Run()) << parser.Error();
  EXPECT_EQ(parser.TotalRows(), 8);
  EXPECT_EQ(parser.Rows(0), 2);
  EXPECT_EQ(parser.Rows(4), 0);
  EXPECT_EQ(progress, (std::vector<long>{3, 6}));
}

// Reads every line of `text` with the limit `maxLine`; the lines, then
// "<end>", "<too long N>" or "<error>".
std::vector<std::string> ReadLines(const std::string& text, size_t maxLine) {
  // Each line comes back through a char pointer and a length. The check below requires a '\0' at
  // line[len], so the text can be used as a C string.
  msgtest::FileStream in(text);
  cLineReader reader(in.get(), maxLine);
  std::vector<std::string> out;
  for (;;) {
    char* line = nullptr;
    size_t len = 0;
    switch (reader.Next(line, len)) {
      case cLineReader::Result::kLine:
        EXPECT_EQ(line[len], '\0');
        out.emplace_back(line, len);
        continue;
      case cLineReader::Result::kEnd:
        out.push_back("<end>");
        return out;
      case cLineReader::Result::kTooLong:
        // LineNo() + 1 names the refused line. After "1234" is returned, the too-long line is
        // reported as 2.
        out.push_back("<too long " + std::to_string(reader.LineNo() + 1) + ">");
        return out;
      case cLineReader::Result::kReadError:
        out.push_back("<error>");
        return out;
    }
  }
}

TEST(LineReaderTest, LineEndsAndLimits) {
  using V = std::vector<std::string>;
  // CR LF and LF both end a line, an empty line stays a line, and a last line without an end is
  // still returned.
  EXPECT_EQ(ReadLines("a\r\nb\n\nc", 16), (V{"a", "b", "", "c", "<end>"}));
  // A lone CR in mid-line is kept as data; only CR directly before LF is part of the line end.
  EXPECT_EQ(ReadLines("a\rb\r\n", 16), (V{"a\rb", "<end>"}));
  // A CR at the very end of the input is dropped with no LF after it, giving "x".
  EXPECT_EQ(ReadLines("x\r", 16), (V{"x", "<end>"}));
  EXPECT_EQ(ReadLines("", 16), (V{"<end>"}));
  // The limit counts the line without its line end.
  EXPECT_EQ(ReadLines("1234\r\n12345\n", 4), (V{"1234", "<too long 2>"}));
  EXPECT_EQ(ReadLines("12345", 4), (V{"<too long 1>"}));
}

TEST(LineReaderTest, LinesAcrossBlocksAndLongLinesComeWhole) {
  // More than one block of short lines, then a line of three blocks.
  std::string text;
  std::vector<std::string> expected;
  // 200000 short lines, alternating CR LF and LF, fill more than one read block, so lines cross
  // block borders.
  for (int i = 0; i < 200000; ++i) {
    expected.push_back("wort" + std::to_string(i));
    text += expected.back() + (i % 2 ? "\n" : "\r\n");
  }
  // A 3 MiB line (3 << 20 bytes) spans several blocks and must still come back whole under a 4 MiB
  // limit.
  expected.push_back(std::string(3 << 20, 'x'));
  text += expected.back() + "\n";
  expected.push_back("<end>");
  EXPECT_EQ(ReadLines(text, 4 << 20), expected);
  // Refused before the whole of it is in memory.
  const std::vector<std::string> refused = ReadLines(text, 2 << 20);
  // Under a 2 MiB limit, the long line, which follows the 200000 short ones, is refused.
  EXPECT_EQ(refused.back(), "<too long 200001>");
}

TEST(LineReaderTest, AFailingStreamIsAReadError) {
  testutil::TempDir dir;
  // Opening the directory must succeed, as asserted; only the read fails. Next then reports
  // kReadError, and ReadErrno keeps EISDIR.
  FILE* f = std::fopen(dir.path().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  cLineReader reader(f, 16);
  char* line = nullptr;
  size_t len = 0;
  EXPECT_EQ(reader.Next(line, len), cLineReader::Result::kReadError);
  EXPECT_EQ(reader.ReadErrno(), EISDIR);
  std::fclose(f);
}

}  // namespace
