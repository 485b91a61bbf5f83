// Message model and reader.
#include "zconnect/xpmsg.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/upcase.h"
#include "platform/platform.h"

namespace {

// A header line is first read in pieces of at most this many bytes; the
// header name must lie within the first piece.
constexpr size_t kLineMax = 511;
// Bodies of unknown remaining size (pipes) are read in pieces that start at
// this size and double, so memory follows what the stream really delivers.
constexpr size_t kBodyChunk = 64 * 1024;

// The DOS end-of-file mark.
constexpr char kDosEof = '\x1A';
// Header lines of one message, malformed ones included.  Real messages have
// a few dozen; the limit keeps a file that is no buffer at all from being
// held in memory as any number of header records (a few hundred MB at
// most), while machine-made messages with very many headers still pass.
constexpr size_t kMaxHeaderLines = 1000000;
// Malformed header lines of one message.  A few are kept with a warning;
// many mean the file holds no messages at all (text, binary data), and
// reporting each one would only flood the console.
constexpr size_t kMaxMalformedLines = 100;

constexpr size_t kPoolInitial = 50;

// Appends bytes up to and including LF, to the end of the file, or until
// `line` holds `limit` bytes.
void AppendLine(FILE* in, std::string& line, size_t limit) {
  while (line.size() < limit) {
    // What the stream holds already is scanned at once; only an empty
    // buffer needs getc, which refills it.
    const char* data = nullptr;
    const size_t held = std::min(plat::BufferedInput(in, &data), limit - line.size());
    if (held > 0) {
      const void* lf = std::memchr(data, '\n', held);
      const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) + 1 : held;
      line.append(data, take);
      plat::SkipBufferedInput(in, take);
      if (lf) return;
      continue;
    }
    const int c = getc_unlocked(in);
    if (c == EOF) return;
    line.push_back(static_cast<char>(c));
    if (c == '\n') return;
  }
}

// Reads up to kLineMax bytes, stopping behind LF.  False when nothing came.
bool ReadLinePiece(FILE* in, std::string& line) {
  line.clear();
  AppendLine(in, line, kLineMax);
  return !line.empty();
}

// Appends the rest of the physical line.  Values have no length limit;
// the string grows with the line (std::bad_alloc when memory runs out).
void ReadRestOfLine(FILE* in, std::string& line) { AppendLine(in, line, SIZE_MAX); }

// True when `line` (the first piece of what follows the last message) and
// everything behind it up to the end of the file are DOS end-of-file marks.
// Copy programs and editors of the DOS world leave them behind; they are
// not a message and are dropped.  Anything else is left for the reader.
bool IsEndOfFileMarks(FILE* in, std::string& line) {
  if (line[0] != kDosEof) return false;
  if (line.back() != '\n') ReadRestOfLine(in, line);
  return std::feof(in) && !std::ferror(in) && line.find_first_not_of(kDosEof) == std::string::npos;
}


// Bytes left behind the current position, or -1 when the stream cannot
// tell (pipes).  The position is restored.
int64_t RemainingBytes(FILE* in) {
  off_t pos = ftello(in);
  if (pos < 0) return -1;
  if (fseeko(in, 0, SEEK_END) != 0) {
    fseeko(in, pos, SEEK_SET);
    return -1;
  }
  off_t end = ftello(in);
  if (fseeko(in, pos, SEEK_SET) != 0 || end < 0) return -1;
  return end > pos ? static_cast<int64_t>(end - pos) : 0;
}

}  // namespace

uint64_t ParseLength(const std::string& line, size_t from) {
  size_t i = from;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  uint64_t v = 0;
  bool overflow = false;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(line[i] - '0');
    if (v > (UINT64_MAX - d) / 10) {
      overflow = true;
    } else {
      v = v * 10 + d;
    }
  }
  if (overflow) return UINT64_MAX;
  if (negative && v != 0) return v <= (UINT64_MAX >> 1) + 1 ? 0 - v : UINT64_MAX;
  return v;
}

bool HeaderNameEquals(std::string_view headerName, const char* name) {
  const size_t n = std::strlen(name);
  return headerName.size() == n && CompareNoCase437(headerName.data(), n, name, n) == 0;
}

cHeaders::cHeaders() {
  m_list.reserve(100);
  GrowPool(kPoolInitial);
}

cHeaders::~cHeaders() { ReleaseHeaders(); }

bool cHeaders::GrowPool(size_t n) {
  try {
    m_pool.resize(m_pool.size() + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

HeaderLine* cHeaders::NewHeaderLine() {
  if (m_inUse == m_pool.size() && !GrowPool(m_pool.size())) {
    std::fputs("NewHeaderLine, return NULL\n", stdout);
    return nullptr;
  }
  std::unique_ptr<HeaderLine>& slot = m_pool[m_inUse];
  if (!slot) {
    slot.reset(new (std::nothrow) HeaderLine);
    if (!slot) {
      std::fputs("NewHeaderLine, return NULL\n", stdout);
      return nullptr;
    }
  }
  ++m_inUse;
  return slot.get();
}

void cHeaders::ReleaseHeaders() {
  // Every record in use is in the list, so all slots become free.
  m_list.clear();
  m_inUse = 0;
}

void cHeaders::InsertAt(size_t pos, HeaderLine* h) {
  if (pos > m_list.size()) pos = m_list.size();
  m_list.insert(m_list.begin() + static_cast<std::ptrdiff_t>(pos), h);
}

void cHeaders::DumpHeaders(FILE* out) const {
  std::fprintf(out, "---- Dump Anfang cHeaders ----\n");
  std::fprintf(out, "Anzahl Elemente: %ld\n", static_cast<long>(m_list.size()));
  for (const HeaderLine* h : m_list) std::fprintf(out, "<%s> <%s>\n", h->name.c_str(), h->value.c_str());
  std::fprintf(out, "---- Dump Ende cHeaders ----\n");
}

HeaderNameList SplitHeaderNames(const char* text) {
  HeaderNameList names;
  std::string piece;
  for (const char* p = text;; ++p) {
    if (*p == ';' || *p == '\0') {
      if (!piece.empty()) names.push_back(piece);
      piece.clear();
      if (*p == '\0') break;
    } else {
      piece.push_back(*p);
    }
  }
  return names;
}

const HeaderNameList& FullChecksumList() {
  static const HeaderNameList list = SplitHeaderNames("ABS;EMP;MID;MSG");
  return list;
}

const HeaderNameList& MsgIdList() {
  static const HeaderNameList list = SplitHeaderNames("MID");
  return list;
}

cXPMsg::cXPMsg() {
  if (ReserveBody(1, 0)) m_body[0] = '\0';
}

cXPMsg::~cXPMsg() = default;

bool cXPMsg::ReserveBody(size_t bytes, size_t keep) {
  if (bytes <= m_bodyCap) return true;
  // Exactly the needed size: the buffer follows the largest body seen.
  std::unique_ptr<char[]> grown(new (std::nothrow) char[bytes]);
  if (!grown) return false;
  if (keep) std::memcpy(grown.get(), m_body.get(), keep);
  m_body = std::move(grown);
  m_bodyCap = bytes;
  return true;
}

const HeaderLine* cXPMsg::FindHeader(const char* name) const {
  for (size_t i = 0; i < m_headers.Count(); ++i) {
    const HeaderLine* h = m_headers.At(i);
    if (HeaderNameEquals(h->name, name)) return h;
  }
  return nullptr;
}

HeaderLine* cXPMsg::FindHeader(const char* name) {
  return const_cast<HeaderLine*>(static_cast<const cXPMsg&>(*this).FindHeader(name));
}

void cXPMsg::AddHeader(const char* name, const char* value) {
  HeaderLine* h = m_headers.NewHeaderLine();
  if (!h) return;
  h->name = name;
  h->value = value;
  m_headers.Append(h);
}

int cXPMsg::SetBody(const char* text) {
  size_t n = std::strlen(text);
  if (!ReserveBody(n + 1, 0)) return 1;
  std::memcpy(m_body.get(), text, n + 1);
  m_bodyLen = n + 1;
  return 0;
}

void cXPMsg::AddLenHeader() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(BodyLen()));
  AddHeader("LEN", buf);
}

void cXPMsg::DumpMsg(FILE* out) const {
  std::fprintf(out, "--------- Msg-Dump -------------\n");
  std::fprintf(out, "OfsStart: %ld (0x%lX)\n", static_cast<long>(m_ofsStart),
               static_cast<unsigned long>(m_ofsStart));
  std::fprintf(out, "OfsEnde : %ld (0x%lX)\n", static_cast<long>(m_ofsEnde),
               static_cast<unsigned long>(m_ofsEnde));
  m_headers.DumpHeaders(out);
}

bool cHeaderCursor::First(const char*& name, const char*& value) {
  m_pos = 0;
  if (m_headers.Count() == 0) return false;
  name = m_headers.At(0)->name.c_str();
  value = m_headers.At(0)->value.c_str();
  return true;
}

bool cHeaderCursor::Next(const char*& name, const char*& value) {
  if (m_pos >= m_headers.Count()) return false;
  if (++m_pos >= m_headers.Count()) return false;
  name = m_headers.At(m_pos)->name.c_str();
  value = m_headers.At(m_pos)->value.c_str();
  return true;
}

int cXPMsg::ReadMsg(FILE* in, FILE* err) {
  m_headers.ReleaseHeaders();
  // No body of an earlier message may stand beside the new headers.
  m_bodyLen = 1;
  m_body[0] = '\0';

  int64_t pos = ftello(in);
  if (pos < 0) std::fprintf(err, "ReadMsg. ftell failed\n");
  m_ofsStart = m_ofsEnde = pos;

  uint64_t bodyLen = 0;
  int rc = ReadHeaders(in, err, bodyLen);
  if (rc == 2) return RC_EOF;
  if (rc != 0) return RC_ERR;
  if (!ReadBody(in, err, bodyLen)) return RC_ERR;

  pos = ftello(in);
  if (pos < 0) std::fprintf(err, "ReadMsg. ftell failed\n");
  m_ofsEnde = pos;
  return RC_OK;
}

// 0 = header read with LEN, 1 = read error or damaged header, 2 = end of
// file, -3 = no LEN.
int cXPMsg::ReadHeaders(FILE* in, FILE* err, uint64_t& bodyLen) {
  bodyLen = 0;
  bool lenFound = false;
  bool more = ReadLinePiece(in, m_line);
  // Nothing left, or only what DOS programs put behind the last message.
  if (!more && !std::ferror(in)) return 2;
  if (more && IsEndOfFileMarks(in, m_line)) return 2;

  size_t lines = 0;
  size_t malformed = 0;
  while (more) {
    if (m_line[0] == '\n' || m_line[0] == '\r') break;  // empty line: header end
    if (++lines > kMaxHeaderLines) {
      std::fprintf(err, "Mehr als %zu Headerzeilen at %lX\n", kMaxHeaderLines,
                   static_cast<unsigned long>(m_ofsStart));
      return 1;
    }

    // The name must lie within the first piece of the line.
    size_t firstPiece = m_line.size() < kLineMax ? m_line.size() : kLineMax;
    size_t colon = m_line.find(':');
    if (colon >= firstPiece) colon = std::string::npos;
    if (m_line.back() != '\n') ReadRestOfLine(in, m_line);

    if (m_line.size() > 4 && m_line.compare(0, 4, "LEN:") == 0 && (m_line[4] == ' ' || m_line[4] == '\t')) {
      bodyLen = ParseLength(m_line, 5);
      lenFound = true;
    }

    if (colon == std::string::npos || colon == 0) {
      if (++malformed > kMaxMalformedLines) {
        std::fprintf(err, "Mehr als %zu fehlerhafte Headerzeilen at %lX\n", kMaxMalformedLines,
                     static_cast<unsigned long>(m_ofsStart));
        return 1;
      }
      // Malformed: reported and skipped as a whole physical line.
      std::string shown(m_line, 0, firstPiece);
      std::fprintf(err, "fehlerhafte Headerzeile: <%s> at %lX\n", shown.c_str(),
                   static_cast<unsigned long>(m_ofsStart));
      std::fprintf(stderr, "fehlerhafte Headerzeile: <%s> at %lX\n", shown.c_str(),
                   static_cast<unsigned long>(m_ofsStart));
    } else {
      if (std::ferror(in)) break;
      HeaderLine* h = m_headers.NewHeaderLine();
      if (h) {
        h->name.assign(m_line, 0, colon);
        size_t from = colon + 1;
        if (!h->NoSeparator() && from < m_line.size()) ++from;
        size_t end = m_line.size();
        while (end > from && (m_line[end - 1] == '\n' || m_line[end - 1] == '\r')) --end;
        h->value.assign(m_line, from, end - from);
        m_headers.Append(h);
      }
    }
    more = ReadLinePiece(in, m_line);
  }

  if (std::ferror(in)) {
    std::fprintf(err, "Fehler beim Einlesen eines Headers\n");
    return 1;
  }
  // Lines of a message were read, but the file ended before its header
  // did (an interrupted poll): the message is damaged, not absent.
  if (std::feof(in)) {
    std::fprintf(err, "Unerwartetes Dateiende im Header at %lX\n",
                 static_cast<unsigned long>(m_ofsStart));
    return 1;
  }
  if (lenFound) return 0;
  std::fprintf(err, "Keine Laengenangabe im Header\n");
  return -3;
}

void cXPMsg::ReportNoMemory(FILE* err, uint64_t bodyLen) const {
  std::fprintf(err, "Kein Speicher fuer einen Nachrichtenkoerper von %lu Bytes at %lX\n",
               static_cast<unsigned long>(bodyLen), static_cast<unsigned long>(m_ofsStart));
}

// Reads `bodyLen` bytes.  The buffer only grows to what the stream can
// still deliver: a regular file is asked for its remaining size first, a
// pipe is read in growing pieces.  So a damaged or hostile LEN cannot make
// the reader allocate more than the file holds.
bool cXPMsg::ReadBody(FILE* in, FILE* err, uint64_t bodyLen) {
  if (bodyLen == 0) return true;  // ReadMsg has emptied the body

  size_t got = 0;
  bool bounded = bodyLen < m_bodyCap;  // fits the buffer as it is
  uint64_t want = bodyLen;
  if (!bounded) {
    int64_t left = RemainingBytes(in);
    if (left >= 0) {
      bounded = true;
      if (static_cast<uint64_t>(left) < want) want = static_cast<uint64_t>(left);
    }
  }

  if (bounded) {
    size_t n = static_cast<size_t>(want);
    if (!ReserveBody(n + 1, 0)) {
      ReportNoMemory(err, bodyLen);
      return false;
    }
    got = n ? std::fread(m_body.get(), 1, n, in) : 0;
  } else {
    while (got < bodyLen) {
      size_t step = got > kBodyChunk ? got : kBodyChunk;
      if (bodyLen - got < step) step = static_cast<size_t>(bodyLen - got);
      if (!ReserveBody(got + step + 1, got)) {
        m_bodyLen = got + 1;
        m_body[got] = '\0';
        ReportNoMemory(err, bodyLen);
        return false;
      }
      size_t n = std::fread(m_body.get() + got, 1, step, in);
      got += n;
      if (n < step) break;
    }
  }
  m_body[got] = '\0';
  m_bodyLen = got + 1;  // only what was really read counts

  if (got < bodyLen) {
    std::fprintf(err, "Nachrichtenkoerper konnte nicht komplett gelesen werden\n");
    std::fprintf(err, "Laenge soll sein %lu, gelesen wurden %lu Bytes\n", static_cast<unsigned long>(bodyLen),
                 static_cast<unsigned long>(got));
    std::fprintf(err, "gelesen wurde|%s|\n", m_body.get());
    return false;
  }
  return true;
}
