// The text form of a dump of all tables, as `veska -x` writes it: the
// tables of the schema in order, each as the line "--- Dump table <name>
// ----", the line of its column names separated by ';', then one line per
// row with the values separated by ';' and an SQL NULL written as NULL.
// Every table but the two word tables ends with the closing line of 33
// '-'.  Lines end with LF; a dump that went through Windows has CR LF.
//
// This header describes what each column may hold and how the frame lines
// look; all data here is static.
#pragma once

#include <string>
#include <string_view>

#include "spamdb/spamdb.h"

// What a value of a column may be.
enum class ValueKind {
  kText,        // any bytes but CR, LF and NUL; never NULL, so the text
                // NULL is a word like any other
  kTextOrNull,  // as kText, but NULL stands for SQL NULL
  kCount,       // a signed 32-bit decimal number (counts may be negative)
  kChecksum,    // an unsigned 32-bit decimal number
  kDate,        // a day stamp: decimal digits, or NULL
};

constexpr int kMaxDumpColumns = 3;

// The layout of one table in the dump.
struct DumpTableFormat {
  int columns;
  ValueKind kinds[kMaxDumpColumns];
  // The table ends with kDumpClosingLine; the word tables end where the
  // next table's header line begins.
  bool closingLine;
  // The table holds exactly one row (the message counters, version).
  bool oneRow;
  // The column whose texts may themselves hold ';' (the dump writes them
  // as they are), or -1: a row with more separators than the table has
  // columns gives the extra ones to this column.  Words taken whole from
  // a header value can hold ';'; the other columns of their tables are
  // numbers and dates, so the row is still read as it was written.
  int freeColumn;
};

// In the order of cSpamDB::kTables, whose names and column names the dump
// uses.
extern const DumpTableFormat kDumpFormats[cSpamDB::kTableCount];

inline constexpr std::string_view kDumpHeaderPrefix = "--- Dump table ";
inline constexpr std::string_view kDumpHeaderSuffix = " ----";
inline constexpr std::string_view kDumpClosingLine = "---------------------------------";

// True when `line` is a table's header line; `name` is then the table name
// in it (a view into `line`).  A line with ';' is never a header line, so
// no row of a word table can be taken for one.
bool ParseHeaderLine(std::string_view line, std::string_view& name);
// The index of table `name` in cSpamDB::kTables, or -1.
int DumpTableIndex(std::string_view name);
// The column-name line of table `index`, e.g. "wort;anzahl;upddate".
std::string ColumnNameLine(int index);
// True when `text` is a value of `kind`.  `isNull` tells that it stands
// for SQL NULL.
bool CheckValue(ValueKind kind, std::string_view text, bool& isNull);
