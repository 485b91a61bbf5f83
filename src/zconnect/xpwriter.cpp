// Message writer and the header edits made on a tested message.
#include <cstring>

#include "zconnect/xpmsg.h"

namespace {

// A write counts as failed when it comes up short or leaves the stream's
// error indicator set (a buffered stream may report the count in full).
bool Put(FILE* out, const char* s, size_t n) {
  return (n == 0 || std::fwrite(s, 1, n, out) == n) && !std::ferror(out);
}
bool Put(FILE* out, const std::string& s) { return Put(out, s.data(), s.size()); }

// One header line: "name: value" CR LF; X_C and X-XP-ARC carry no blank.
// Written as bytes so that a value holding a NUL survives the round trip.
bool WriteHeaderLine(FILE* out, const HeaderLine& h) {
  return Put(out, h.name) && (h.NoSeparator() ? Put(out, ":", 1) : Put(out, ": ", 2)) &&
         Put(out, h.value) && Put(out, "\r\n", 2);
}

// Every header named LEN is written "LEN: value", which the next reader
// takes for the body length.  A damaged line such as "LEN:X20" was read as
// LEN with the value "20" without giving the length; written back it
// would claim 20 bytes and the message would swallow the next one.  So a
// LEN header that gives another length than the body has is left out.
bool ClaimsOtherLength(const HeaderLine& h, size_t bodyLen) {
  return h.name == "LEN" && ParseLength(h.value, 0) != bodyLen;
}

}  // namespace

int cXPMsg::WriteRawMsg(FILE* out, FILE* err) {
  // Linux streams have no text mode, so there is nothing to switch before
  // writing; ftello counts bytes still in the stream buffer.
  int64_t pos = ftello(out);
  if (pos < 0) {
    std::fprintf(err, "WriteRawMsg. ftell failed\n");
    return 1;
  }
  m_ofsWriteStart = pos;

  for (size_t i = 0; i < m_headers.Count(); ++i) {
    const HeaderLine& h = *m_headers.At(i);
    if (ClaimsOtherLength(h, BodyLen())) {
      std::fprintf(err, "Headerzeile <LEN: %s> passt nicht zur Laenge %lu, nicht geschrieben\n",
                   h.value.c_str(), static_cast<unsigned long>(BodyLen()));
      continue;
    }
    if (!WriteHeaderLine(out, h)) {
      std::fprintf(err, "Fehler bei der Header-Ausgabe\n");
      return 1;
    }
  }
  if (!Put(out, "\r\n", 2)) {
    std::fprintf(err, "Fehler bei der Ausgabe der Headerende-Zeile\n");
    return 1;
  }
  if (!WriteRawBody(out, err)) return 1;

  if (ftello(out) < 0) {
    std::fprintf(err, "WriteRawMsg. ftell failed\n");
    return 1;
  }
  return 0;
}

bool cXPMsg::WriteRawBody(FILE* out, FILE* err) {
  size_t n = BodyLen();
  if (Put(out, m_body.get(), n)) return true;
  std::fprintf(stderr, "cXPMsg::WriteRawBody: Fehler bei der Msg-Ausgabe\n");
  std::fprintf(err, "cXPMsg::WriteRawBody: Fehler bei der Msg-Ausgabe\n");
  return false;
}

long cXPMsg::FindForEdit(const char* anchor, const char* name, long& anchorPos) const {
  anchorPos = -1;
  for (size_t i = 0; i < m_headers.Count(); ++i) {
    const HeaderLine* h = m_headers.At(i);
    if (HeaderNameEquals(h->name, name)) return static_cast<long>(i);
    if (HeaderNameEquals(h->name, anchor)) anchorPos = static_cast<long>(i);
  }
  // The walk ended without a match, so anchorPos is the last anchor.
  return -1;
}

void cXPMsg::InsertBeforeAnchor(long anchorPos, const char* name, const char* value) {
  HeaderLine* h = m_headers.NewHeaderLine();
  if (!h) return;
  h->name = name;
  h->value = value;
  if (anchorPos >= 0) {
    m_headers.InsertAt(static_cast<size_t>(anchorPos), h);
  } else {
    m_headers.Append(h);
  }
}

bool cXPMsg::SetHeader(const char* anchor, const char* name, const char* value) {
  long anchorPos;
  long at = FindForEdit(anchor, name, anchorPos);
  if (at >= 0) {
    m_headers.At(static_cast<size_t>(at))->value = value;
    return true;
  }
  InsertBeforeAnchor(anchorPos, name, value);
  return false;
}

bool cXPMsg::AddHeaderIfMissing(const char* anchor, const char* name, const char* value) {
  long anchorPos;
  if (FindForEdit(anchor, name, anchorPos) >= 0) return false;
  InsertBeforeAnchor(anchorPos, name, value);
  return true;
}

void cXPMsg::PrefixSubject(const char* prefix) {
  const HeaderLine* bet = FindHeader("BET");
  std::string subject(prefix);
  if (bet) subject += bet->value;
  SetHeader("LEN", "BET", subject.c_str());
}
