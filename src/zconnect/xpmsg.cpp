// Message model and reader (stubs; being written).
#include "zconnect/xpmsg.h"

HeaderLine::HeaderLine() {
  name.reserve(50);
  value.reserve(256);
}
cHeaders::cHeaders() { m_list.reserve(100); GrowPool(50); }
cHeaders::~cHeaders() = default;
bool cHeaders::GrowPool(size_t n) {
  for (size_t i = 0; i < n; ++i) m_pool.push_back(Slot{std::make_unique<HeaderLine>(), true});
  return true;
}
HeaderLine* cHeaders::TakeFirstFree() { return nullptr; }
HeaderLine* cHeaders::NewHeaderLine() { return nullptr; }
void cHeaders::ReleaseHeaders() { m_list.clear(); }
void cHeaders::DumpHeaders(FILE*) const {}
void cHeaders::InsertAt(size_t pos, HeaderLine* h) { m_list.insert(m_list.begin() + pos, h); }
HeaderNameList SplitHeaderNames(const char*) { return {}; }
const HeaderNameList& FullChecksumList() { static const HeaderNameList l; return l; }
const HeaderNameList& MsgIdList() { static const HeaderNameList l; return l; }
cXPMsg::cXPMsg() : m_body(1, '\0') {}
cXPMsg::~cXPMsg() = default;
int cXPMsg::ReadMsg(FILE*, FILE*) { return RC_EOF; }
HeaderLine* cXPMsg::FindHeader(const char*) const { return nullptr; }
void cXPMsg::AddHeader(const char*, const char*) {}
int cXPMsg::SetBody(const char*) { return 0; }
void cXPMsg::AddLenHeader() {}
void cXPMsg::DumpMsg(FILE*) const {}
bool cXPMsg::FirstHeader(const char*&, const char*&) { return false; }
bool cXPMsg::NextHeader(const char*&, const char*&) { return false; }
int cXPMsg::ReadHeaders(FILE*, FILE*, int64_t&) { return 2; }
bool cXPMsg::ReadBody(FILE*, FILE*, int64_t) { return false; }
