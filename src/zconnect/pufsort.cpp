// The sorted result buffer over the temporary table pufsort.
#include "zconnect/pufsort.h"

#include "report/cfile.h"
#include "spamdb/sqlitedb.h"

// Both the constructor and the destructor run Dispose-style cleanup only; Dispose leaves the
// object reusable after another Init.
cVSKPufSort::cVSKPufSort() = default;
cVSKPufSort::~cVSKPufSort() { Dispose(); }
bool cVSKPufSort::Init(cSQLiteDB& db, const std::vector<std::string>& headers) {
  // Keeps only a pointer; the database must outlive this object, or Dispose must run first.
  m_oDB = &db;
  m_headers = headers;
  return true;
}
bool cVSKPufSort::AddMsg(const cXPMsg&) { return true; }
bool cVSKPufSort::Clear() { return true; }
int cVSKPufSort::GetFirstSortedMsg(cXPMsg&, FILE*) { return kNoMsg; }
int cVSKPufSort::GetNextSortedMsg(cXPMsg&, FILE*) { return kNoMsg; }
bool cVSKPufSort::Dispose() {
  // Both steps can run again harmlessly, so the destructor may follow an explicit Dispose.
  m_rs.reset();
  m_oDB = nullptr;
  return true;
}
// A null value yields an empty key.
std::string cVSKPufSort::SortKey(const std::string&, const char* value) { return value ? value : ""; }
int cVSKPufSort::ReadAtCurrentRow(cXPMsg&, FILE*, bool) { return kError; }
bool CreateSortedTmpBuffer(cXPMsg&, const char*, cFile&, cVSKPufSort&) { return false; }
