// The sorted result buffer over the temporary table pufsort.
#include "run/pufsort.h"

#include <cstdlib>
#include <cstring>

#include "base/cfile.h"
#include "base/log.h"
#include "base/upcase.h"
#include "zconnect/xpmsg.h"

namespace {

// True when `s` begins with `prefix`; a shorter `s` compares unequal, so "RE" does not match "RE:
// ".
bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

cVSKPufSort::cVSKPufSort() = default;

cVSKPufSort::~cVSKPufSort() { Dispose(); }

std::string cVSKPufSort::SortKey(const std::string& headerName, const std::string& value) {
  // A header value is text and ends at a NUL byte (a damaged buffer may
  // hold one); the SQL statement could not carry it anyway.
  std::string key(value, 0, value.find('\0'));
  // Upper-casing comes before the prefix tests, so "re: ", "Aw: " and the like are stripped too;
  // that is why the prefixes below are written upper-case.
  UpperCase437(key);
  if (HeaderNameEquals(headerName, "BET")) {
    // One reply marker only: "RE: AW: X" sorts as "AW: X".
    if (StartsWith(key, "RE: ") || StartsWith(key, "AW: ")) {
      key.erase(0, 4);
    } else if (StartsWith(key, "B: ") || StartsWith(key, "S: ")) {
      key.erase(0, 3);
    } else if (key.size() >= 6 && key[0] == 'R' && key[1] == 'E' && key[2] == '^' &&
               key[3] >= '1' && key[3] <= '9' && key[4] == ':' && key[5] == ' ') {
      // Only a single digit 1 to 9 after the caret is recognised. "re^2: hallo" becomes "RE^2:
      // HALLO", fails the first two tests, passes this one and leaves "HALLO", while "RE^12: X" is
      // kept whole.
      key.erase(0, 6);
    }
  }
  return key;
}

bool cVSKPufSort::Init(cSpamDB& db, const std::vector<std::string>& headers) {
  // The flags are reset and any earlier table object is replaced, so a sorted read left over from
  // a previous Init cannot continue against the new table.
  m_reading = m_started = false;
  m_table = std::make_unique<cSortTable>(db);
  m_headers = headers;
  if (m_headers.empty()) {
    LogPrintf(stderr, "cVSKPufSort::Init(): Keine Header uebergeben\n");
    return false;
  }
  std::string err;
  return Reported(m_table->Create(m_headers, err),
                  "cVSKPufSort::Init(): Create Temp Table for pufsort failed", err);
}

bool cVSKPufSort::AddMsg(const cXPMsg& msg) {
  if (!m_table) return false;
  // m_keys is sized before any pointer into it is taken, so the pointers in m_values stay valid
  // through AddRow. An absent header gets a null entry at its position, keeping the row aligned
  // with the header list; its key slot keeps an old key that is not referenced.
  m_keys.resize(m_headers.size());
  m_values.clear();
  for (size_t i = 0; i < m_headers.size(); ++i) {
    const HeaderLine* line = msg.FindHeader(m_headers[i].c_str());
    if (line == nullptr) {
      m_values.push_back(nullptr);
    } else {
      m_keys[i] = SortKey(m_headers[i], line->value);
      m_values.push_back(&m_keys[i]);
    }
  }
  std::string err;
  return Reported(m_table->AddRow(msg.OfsWriteStart(), m_values, err),
                  "cVSKPufSort::AddMsg(): Insert into pufsort failed", err);
}

bool cVSKPufSort::Reported(int rc, const char* failure, const std::string& err) {
  // Any nonzero code counts as failure and becomes false; the statement shown is the table's last
  // SQL.
  if (rc == 0) return true;
  LogPrintf(stderr, "%s: %s\n", failure, err.c_str());
  LogPrintf(stderr, "sql: %s\n", m_table->LastSql().c_str());
  return false;
}

void cVSKPufSort::EndSortedRead() {
  // m_started stays as it is, so a later GetNextSortedMsg returns kNoMsg rather than kError.
  m_reading = false;
  if (m_table) m_table->EndOrdered();
}

bool cVSKPufSort::Clear() {
  m_reading = m_started = false;
  if (!m_table) return false;
  std::string err;
  if (m_table->Clear(err) != 0) {
    LogPrintf(stderr, "cVSKPufSort::Clear(): m_oDB->Exec() failed for: <%s>\n%s\n",
              m_table->LastSql().c_str(), err.c_str());
    return false;
  }
  return true;
}

int cVSKPufSort::GetFirstSortedMsg(cXPMsg& msg, FILE* in) {
  m_reading = false;
  m_started = false;
  if (!m_table) return kError;

  std::string err;
  long count = 0;
  // The row count is read first and handed to FirstOffset; it also cross-checks the ordered read.
  // With 3 rows counted but no first offset, the result is kError; with 0 rows and no offset, it
  // is kNoMsg.
  if (m_table->CountRows(count, err) != 0) {
    LogPrintf(stderr, "cVSKPufSort::GetFirstSortedMsg(): RSOpen failed for <%s>\n%s\n",
              m_table->LastSql().c_str(), err.c_str());
    return kError;
  }
  bool have = false;
  if (m_table->FirstOffset(count, have, m_offset, err) != 0) {
    LogPrintf(stderr, "cVSKPufSort::GetFirstSortedMsg(): RSOpen failed for <%s>\n%s\n",
              m_table->LastSql().c_str(), err.c_str());
    return kError;
  }

  if (!have) {
    if (count < 1) {
      m_started = true;  // GetNextSortedMsg finds no further message
      return kNoMsg;
    }
    LogPrintf(stderr,
              "cVSKPufSort::GetFirstSortedMsg(): Prueflesen liefert Anzahl Saetze: %d, aber EOF "
              "bei sorted recordset, ABBRUCH\n",
              static_cast<int>(count));
    return kError;
  }
  m_started = m_reading = true;
  return ReadAtOffset(msg, in, true);
}

int cVSKPufSort::GetNextSortedMsg(cXPMsg& msg, FILE* in) {
  // Without a preceding GetFirstSortedMsg this is kError; once the read has ended, by end of rows,
  // a failure or EndSortedRead, it is kNoMsg.
  if (!m_started) return kError;
  if (!m_reading) return kNoMsg;
  bool have = false;
  std::string err;
  if (m_table->NextOffset(have, m_offset, err) != 0) {
    m_reading = false;
    LogPrintf(stderr, "cVSKPufSort::GetNextSortedMsg(): NextRec failed for <%s>\n%s\n",
              m_table->LastSql().c_str(), err.c_str());
    return kError;
  }
  if (!have) {
    m_reading = false;
    return kNoMsg;
  }
  return ReadAtOffset(msg, in, false);
}

int cVSKPufSort::ReadAtOffset(cXPMsg& msg, FILE* in, bool first) {
  const char* const fn = first ? "GetFirstSortedMsg" : "GetNextSortedMsg";
  // The 64-bit offset goes through long before off_t; `first` only chooses the function name and
  // indentation in the messages.
  const long offset = static_cast<long>(m_offset);
  int rc = kError;
  if (fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) {
    LogPrintf(stderr, "cVSKPufSort::%s(): fseek failed for: %ld\n", fn, offset);
  } else {
    switch (msg.ReadMsg(in, stderr)) {
      case RC_OK:
        rc = kMsgRead;
        break;
      case RC_EOF:
        LogPrintf(stderr, "cVSKPufSort::%s(): Msg mit Offest %ld konnte nicht gelesen werden\n",
                  fn, offset);
        LogPrintf(stderr, first ? "                                 msg->ReadMsg liefert RC_EOF\n"
                                : "msg->ReadMsg liefert RC_EOF\n");
        break;
      default:
        LogPrintf(stderr, "cVSKPufSort::%s(): msg->ReadMsg liefert RC_ERR, Offset: %ld\n", fn,
                  offset);
        break;
    }
  }
  // Any failure, including RC_EOF from ReadMsg at a stored offset, ends the ordered read, so later
  // GetNextSortedMsg calls return kNoMsg.
  if (rc != kMsgRead) {
    m_reading = false;
    m_table->EndOrdered();
  }
  return rc;
}

bool cVSKPufSort::Dispose() {
  bool ok = true;
  // The table is checked and dropped only with an open store; a failed existence check is treated
  // as absent, so no drop is tried.
  if (m_table && m_table->StoreOpen()) {
    bool exists = false;
    std::string err;
    if (m_table->Exists(exists, err) != 0) {
      LogPrintf(stderr, "cVSKPufSort::Dispose(): TableExist for pufsort failed: %s\n", err.c_str());
      ok = false;
      exists = false;
    }
    if (exists && m_table->Drop(err) != 0) {
      LogPrintf(stderr, "cVSKPufSort::Dispose(): Drop Temp Table pufsort failed: %s\n",
                err.c_str());
      LogPrintf(stderr, "                sql: %s\n", m_table->LastSql().c_str());
      ok = false;
    }
  }
  // State and table are released whatever happened, so a second Dispose, as from the destructor,
  // finds no table and returns true.
  m_reading = m_started = false;
  m_table.reset();
  return ok;
}

bool CreateSortedTmpBuffer(cXPMsg& msg, const char* tmpName, cFile& out, cVSKPufSort& sorter) {
  LogPrintf(nullptr, "CreateSortedTmpBuffer\n");
  LogPrintf(nullptr, "   Inputfile : %s\n", tmpName);
  LogPrintf(nullptr, "   Outputfile: %s\n", out.Name());
  if (FILE* log = LogStream()) std::fflush(log);

  // `out` must already be open; the input is opened here and closed by its cFile on every return.
  if (!out.IsOpen()) return false;
  cFile in;
  if (in.Open(tmpName, "rb", false, 2048) == nullptr) return false;

  int rc = sorter.GetFirstSortedMsg(msg, in.Stream());
  while (rc == cVSKPufSort::kMsgRead) {
    if (msg.WriteRawMsg(out.Stream(), stderr) != 0) {
      sorter.EndSortedRead();
      return false;  // `in` closes itself
    }
    rc = sorter.GetNextSortedMsg(msg, in.Stream());
  }
  // True only when the read ended normally. An empty table gives kNoMsg at once, so an empty
  // sorted buffer counts as success, while kError from either read gives false.
  return rc == cVSKPufSort::kNoMsg;
}
