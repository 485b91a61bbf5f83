// The sorted result buffer over the temporary table pufsort.
#include "run/pufsort.h"

#include <cstdlib>
#include <cstring>

#include "base/upcase.h"
#include "base/cfile.h"
#include "base/log.h"
#include "spamdb/sqlitedb.h"
#include "zconnect/xpmsg.h"

namespace {

const char* const kCountSql = "SELECT COUNT(*) FROM pufsort;";
const char* const kClearSql = "DELETE FROM pufsort;";
const char* const kDropSql = "DROP TABLE pufsort;";

// Appends a header name as a quoted SQL identifier.  Names from the
// command line hold only letters, '-' and '_'; a '"' would be doubled.
void AppendIdentifier(std::string& sql, const std::string& name) {
  sql += '"';
  for (char c : name) {
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += '"';
}

// Appends a value as an SQL string literal, single quotes doubled.
void AppendLiteral(std::string& sql, const std::string& value) {
  sql += '\'';
  for (char c : value) {
    if (c == '\'') sql += '\'';
    sql += c;
  }
  sql += '\'';
}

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
  UpperCase437(key);
  if (HeaderNameEquals(headerName, "BET")) {
    // One reply marker only: "RE: AW: X" sorts as "AW: X".
    if (StartsWith(key, "RE: ") || StartsWith(key, "AW: ")) {
      key.erase(0, 4);
    } else if (StartsWith(key, "B: ") || StartsWith(key, "S: ")) {
      key.erase(0, 3);
    } else if (key.size() >= 6 && key[0] == 'R' && key[1] == 'E' && key[2] == '^' &&
               key[3] >= '1' && key[3] <= '9' && key[4] == ':' && key[5] == ' ') {
      key.erase(0, 6);
    }
  }
  return key;
}

bool cVSKPufSort::Init(cSQLiteDB& db, const std::vector<std::string>& headers) {
  m_rs.reset();
  m_oDB = &db;
  m_headers = headers;
  if (m_headers.empty()) {
    LogPrintf(stderr, "cVSKPufSort::Init(): Keine Header uebergeben\n");
    return false;
  }

  m_sql.clear();
  m_sql.reserve(200);
  m_sql = "CREATE TEMP TABLE pufsort ( fileoffset int";
  for (const std::string& h : m_headers) {
    m_sql += ',';
    AppendIdentifier(m_sql, h);
    m_sql += " TEXT";
  }
  m_sql += ");";
  return ExecWork("cVSKPufSort::Init(): Create Temp Table for pufsort failed");
}

bool cVSKPufSort::AddMsg(const cXPMsg& msg) {
  if (m_oDB == nullptr) return false;
  m_sql.clear();
  m_sql.reserve(500);
  m_sql += "INSERT INTO pufsort(fileoffset";
  for (const std::string& h : m_headers) {
    m_sql += ',';
    AppendIdentifier(m_sql, h);
  }
  m_sql += ") VALUES(";
  char offset[32];
  std::snprintf(offset, sizeof offset, "%ld", static_cast<long>(msg.OfsWriteStart()));
  m_sql += offset;
  for (const std::string& h : m_headers) {
    m_sql += ',';
    const HeaderLine* line = msg.FindHeader(h.c_str());
    if (line == nullptr) {
      m_sql += "NULL";
    } else {
      m_value = SortKey(h, line->value);
      AppendLiteral(m_sql, m_value);
    }
  }
  m_sql += ");";
  return ExecWork("cVSKPufSort::AddMsg(): Insert into pufsort failed");
}

bool cVSKPufSort::ExecWork(const char* failure) {
  char* errmsg = nullptr;
  const bool ok = m_oDB->Exec(m_sql.c_str(), &errmsg) == 0;
  std::string err = TakeErrText(errmsg);
  if (!ok) {
    LogPrintf(stderr, "%s: %s\n", failure, err.c_str());
    LogPrintf(stderr, "sql: %s\n", m_sql.c_str());
  }
  return ok;
}

bool cVSKPufSort::Clear() {
  if (m_oDB == nullptr) return false;
  char* errmsg = nullptr;
  if (m_oDB->Exec(kClearSql, &errmsg) != 0) {
    std::string err = TakeErrText(errmsg);
    LogPrintf(stderr, "cVSKPufSort::Clear(): m_oDB->Exec() failed for: <%s>\n%s\n", kClearSql,
              err.c_str());
    return false;
  }
  TakeErrText(errmsg);
  return true;
}

int cVSKPufSort::GetFirstSortedMsg(cXPMsg& msg, FILE* in) {
  m_rs.reset();
  if (m_oDB == nullptr) return kError;

  char* errmsg = nullptr;
  std::unique_ptr<cSQLiteRS> countRs;
  if (m_oDB->RSOpen(kCountSql, countRs, &errmsg) != 0) {
    std::string err = TakeErrText(errmsg);
    LogPrintf(stderr, "cVSKPufSort::GetFirstSortedMsg(): RSOpen failed for <%s>\n%s\n", kCountSql,
              err.c_str());
    return kError;
  }
  TakeErrText(errmsg);
  long count = 0;
  const char* field = nullptr;
  if (countRs->Field(0, field) == 0 && field != nullptr) count = std::strtol(field, nullptr, 10);
  countRs.reset();

  m_sql.clear();
  m_sql.reserve(254);
  m_sql = "SELECT fileoffset FROM pufsort ORDER BY ";
  for (const std::string& h : m_headers) {
    AppendIdentifier(m_sql, h);
    m_sql += ',';
  }
  m_sql += "fileoffset;";
  if (m_oDB->RSOpen(m_sql.c_str(), m_rs, &errmsg) != 0) {
    std::string err = TakeErrText(errmsg);
    LogPrintf(stderr, "cVSKPufSort::GetFirstSortedMsg(): RSOpen failed for <%s>\n%s\n",
              m_sql.c_str(), err.c_str());
    m_rs.reset();
    return kError;
  }
  TakeErrText(errmsg);

  if (m_rs->IsEOF()) {
    if (count < 1) return kNoMsg;
    LogPrintf(stderr,
              "cVSKPufSort::GetFirstSortedMsg(): Prueflesen liefert Anzahl Saetze: %d, aber EOF "
              "bei sorted recordset, ABBRUCH\n",
              static_cast<int>(count));
    m_rs.reset();
    return kError;
  }
  return ReadAtCurrentRow(msg, in, true);
}

int cVSKPufSort::GetNextSortedMsg(cXPMsg& msg, FILE* in) {
  if (!m_rs) return kError;
  m_rs->MoveNext();
  if (m_rs->IsEOF()) return kNoMsg;
  return ReadAtCurrentRow(msg, in, false);
}

int cVSKPufSort::ReadAtCurrentRow(cXPMsg& msg, FILE* in, bool first) {
  const char* const fn = first ? "GetFirstSortedMsg" : "GetNextSortedMsg";
  const char* field = nullptr;
  long offset = 0;
  if (m_rs->Field(0, field) == 0 && field != nullptr) offset = std::strtol(field, nullptr, 10);

  if (fseeko(in, static_cast<off_t>(offset), SEEK_SET) != 0) {
    LogPrintf(stderr, "cVSKPufSort::%s(): fseek failed for: %ld\n", fn, offset);
    return kError;
  }
  switch (msg.ReadMsg(in, stderr)) {
    case RC_OK:
      return kMsgRead;
    case RC_EOF:
      LogPrintf(stderr, "cVSKPufSort::%s(): Msg mit Offest %ld konnte nicht gelesen werden\n", fn,
                offset);
      LogPrintf(stderr, first ? "                                 msg->ReadMsg liefert RC_EOF\n"
                              : "msg->ReadMsg liefert RC_EOF\n");
      return kError;
    default:
      LogPrintf(stderr, "cVSKPufSort::%s(): msg->ReadMsg liefert RC_ERR, Offset: %ld\n", fn,
                offset);
      return kError;
  }
}

bool cVSKPufSort::Dispose() {
  bool ok = true;
  if (m_oDB != nullptr && m_oDB->IsOpen()) {
    bool exists = false;
    char* errmsg = nullptr;
    if (m_oDB->TempTableExist("pufsort", exists, &errmsg) != 0) {
      std::string err = TakeErrText(errmsg);
      LogPrintf(stderr, "cVSKPufSort::Dispose(): TableExist for pufsort failed: %s\n", err.c_str());
      ok = false;
      exists = false;
    }
    TakeErrText(errmsg);
    if (exists) {
      if (m_oDB->Exec(kDropSql, &errmsg) != 0) {
        std::string err = TakeErrText(errmsg);
        LogPrintf(stderr, "cVSKPufSort::Dispose(): Drop Temp Table pufsort failed: %s\n",
                  err.c_str());
        LogPrintf(stderr, "                sql: %s\n", kDropSql);
        ok = false;
      }
      TakeErrText(errmsg);
    }
  }
  m_rs.reset();
  m_oDB = nullptr;
  return ok;
}

bool CreateSortedTmpBuffer(cXPMsg& msg, const char* tmpName, cFile& out, cVSKPufSort& sorter) {
  LogPrintf(nullptr, "CreateSortedTmpBuffer\n");
  LogPrintf(nullptr, "   Inputfile : %s\n", tmpName);
  LogPrintf(nullptr, "   Outputfile: %s\n", out.Name());
  if (FILE* log = LogStream()) std::fflush(log);

  if (!out.IsOpen()) return false;
  cFile in;
  if (in.Open(tmpName, "rb", false, 2048) == nullptr) return false;

  int rc = sorter.GetFirstSortedMsg(msg, in.Stream());
  while (rc == cVSKPufSort::kMsgRead) {
    if (msg.WriteRawMsg(out.Stream(), stderr) != 0) return false;  // `in` closes itself
    rc = sorter.GetNextSortedMsg(msg, in.Stream());
  }
  return rc == cVSKPufSort::kNoMsg;
}
