// The dump's table layouts and frame lines.
#include "import/dumpformat.h"

#include <cstdint>
#include <cstring>

namespace {

using K = ValueKind;

// The decimal number of `digits` (only '0'-'9', at least one) when it is
// at most `max`.
bool DecimalAtMost(std::string_view digits, uint64_t max, uint64_t& value) {
  // An empty digit string, such as the text after a lone '-', is rejected.
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking the limit after every digit keeps the value at most max*10+9, so with the 32-bit
    // limits used here it can never overflow; leading zeros are accepted, "0007" giving 7.
    if (value > max) return false;
  }
  return true;
}

}  // namespace

// Each row gives the column count, the column kinds, closing line, one row and free column; the
// word tables put extra separators into the word (column 0), dupecheck into its second column.
const DumpTableFormat kDumpFormats[cSpamDB::kTableCount] = {
    {3, {K::kText, K::kCount, K::kDate}, false, false, 0},  // goodwords
    {3, {K::kText, K::kCount, K::kDate}, false, false, 0},  // badwords
    {1, {K::kCount}, true, true, -1},                       // goodmsgscnt
    {1, {K::kCount}, true, true, -1},                       // badmsgscnt
    {1, {K::kText}, true, false, 0},                        // wordsnot
    {1, {K::kText}, true, false, 0},                        // wordsnotheader
    {2, {K::kChecksum, K::kDate}, true, false, -1},         // goodcrc32
    {2, {K::kChecksum, K::kDate}, true, false, -1},         // badcrc32
    // eda: the first eight bytes of a header value, any text.
    {2, {K::kText, K::kTextOrNull}, true, false, 1},        // dupecheck
    {2, {K::kCount, K::kCount}, true, true, -1},            // version
};

bool ParseHeaderLine(std::string_view line, std::string_view& name) {
  // frame is the length of prefix and suffix together; a shorter line cannot hold both, and the
  // table name is whatever lies between them.
  const size_t frame = kDumpHeaderPrefix.size() + kDumpHeaderSuffix.size();
  if (line.size() < frame || line.substr(0, kDumpHeaderPrefix.size()) != kDumpHeaderPrefix ||
      line.substr(line.size() - kDumpHeaderSuffix.size()) != kDumpHeaderSuffix ||
      line.find(';') != std::string_view::npos)
    return false;
  name = line.substr(kDumpHeaderPrefix.size(), line.size() - frame);
  return true;
}

int DumpTableIndex(std::string_view name) {
  for (int i = 0; i < cSpamDB::kTableCount; ++i)
    if (name == cSpamDB::kTables[i].name) return i;
  return -1;
}

std::string ColumnNameLine(int index) {
  // The schema's comma-separated column list with every ',' turned into ';'.
  std::string line = cSpamDB::kTables[index].columns;
  for (char& c : line)
    if (c == ',') c = ';';
  return line;
}

bool CheckValue(ValueKind kind, std::string_view text, bool& isNull) {
  isNull = false;
  uint64_t value = 0;
  switch (kind) {
    case K::kText:
      return true;
    case K::kTextOrNull:
      isNull = text == "NULL";
      return true;
    case K::kCount:
      // A negative count may reach 2^31 after its '-', so the range is -2147483648 to 2147483647;
      // a '+' sign or any blank fails.
      if (!text.empty() && text[0] == '-')
        return DecimalAtMost(text.substr(1), uint64_t{1} << 31, value);
      return DecimalAtMost(text, INT32_MAX, value);
    case K::kChecksum:
      return DecimalAtMost(text, UINT32_MAX, value);
    case K::kDate:
      // A date is NULL or any non-empty run of digits; its length and size are not limited.
      isNull = text == "NULL";
      return isNull || (!text.empty() && text.find_first_not_of("0123456789") == text.npos);
  }
  return false;
}
