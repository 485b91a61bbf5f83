// Message writer and header edits (stubs; being written).
#include "zconnect/xpmsg.h"

int cXPMsg::WriteRawMsg(FILE*, FILE*) { return 1; }
bool cXPMsg::SetHeader(const char*, const char*, const char*) { return false; }
bool cXPMsg::AddHeaderIfMissing(const char*, const char*, const char*) { return false; }
void cXPMsg::PrefixSubject(const char*) {}
uint32_t cXPMsg::SpamIdChecksum(const HeaderNameList&) const { return 0; }
bool cXPMsg::WriteRawBody(FILE*, FILE*) { return false; }
long cXPMsg::FindForEdit(const char*, const char*, long& a) const { a = -1; return -1; }
void cXPMsg::InsertBeforeAnchor(long, const char*, const char*) {}
