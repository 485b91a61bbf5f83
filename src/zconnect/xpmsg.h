// One ZConnect message in memory: its ordered header list, its body and the
// file offsets it was read from and last written to, with the reader, the
// writer and the header edits made on a tested message.
//
// A buffer is a file of messages laid one behind the other: header lines
// "NAME: value" ending in (CR) LF, an empty line, then exactly as many raw
// body bytes as the LEN header says.  One cXPMsg serves a whole run; each
// ReadMsg replaces the previous message, and header records are pooled and
// reused, so memory grows only to what the largest message needed.
//
// Errors: ReadMsg returns RC_OK / RC_ERR / RC_EOF and writes its
// diagnostics to the error stream it is given; WriteRawMsg returns 0 / 1.
// The one exception: a header line grows without limit, and when memory
// for it runs out ReadMsg throws std::bad_alloc (the buffer run catches it
// at the buffer boundary).  A body too large for memory is RC_ERR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Results of cXPMsg::ReadMsg.
constexpr int RC_OK = 0;   // a message was read
constexpr int RC_ERR = 1;  // the message is damaged or could not be read
constexpr int RC_EOF = 2;  // no further message

// One header line.  `name` is the text before the first colon exactly as
// read; `value` is the rest of the line without the separator character and
// the line end.  Both keep their storage when the record is reused.
struct HeaderLine {
  // True for X_C and X-XP-ARC (exact case): read and written with the value
  // directly behind the colon, without the separator byte.
  bool NoSeparator() const { return name == "X_C" || name == "X-XP-ARC"; }
  std::string name;
  std::string value;
};

// The ordered header list of one message and the pool its records come
// from.  The pool owns every record; the list refers to records in use.
// Pointers handed out stay valid for the life of the cHeaders object, but
// their contents become meaningless after ReleaseHeaders.
//
// Records are taken from the pool in slot order and all go back at once
// (ReleaseHeaders), so the slots in use are always the first ones and a
// free one is found without a search.  The pool doubles when it is full,
// which keeps reading a message linear in its header lines; a slot gets
// its record when it is first used.
class cHeaders {
 public:
  cHeaders();
  ~cHeaders();
  cHeaders(const cHeaders&) = delete;
  cHeaders& operator=(const cHeaders&) = delete;

  // A free record from the pool (doubled when none is free), marked in
  // use; nullptr after "NewHeaderLine, return NULL" on stdout when the pool
  // cannot grow.  The caller appends or inserts it into the list.
  HeaderLine* NewHeaderLine();
  // Returns every record to the pool and empties the list.
  void ReleaseHeaders();
  // "---- Dump Anfang cHeaders ----", the count, one "<name> <value>" line
  // per entry, "---- Dump Ende cHeaders ----".
  void DumpHeaders(FILE* out) const;

  size_t Count() const { return m_list.size(); }
  // The record at list position `i` (< Count()).
  const HeaderLine* At(size_t i) const { return m_list[i]; }
  HeaderLine* At(size_t i) { return m_list[i]; }
  void Append(HeaderLine* h) { m_list.push_back(h); }
  // Inserts in front of list position `pos` (pos == Count() appends).
  void InsertAt(size_t pos, HeaderLine* h);

  // Number of pool slots (in use or free); only grows.
  size_t PoolSize() const { return m_pool.size(); }

 private:
  // Adds `n` free slots; false when memory ran out.
  bool GrowPool(size_t n);

  std::vector<HeaderLine*> m_list;
  // The slots; a null slot has not been used yet.
  std::vector<std::unique_ptr<HeaderLine>> m_pool;
  // Slots [0, m_inUse) are in use.
  size_t m_inUse = 0;
};

// True when a header name equals `name` with ASCII letters compared
// without regard to case (bet finds BET); the one rule for header lookup.
bool HeaderNameEquals(std::string_view headerName, const char* name);

// The body length a LEN line gives, read from `line` at `from` (the byte
// behind "LEN: "): decimal digits behind optional blanks, tabs and sign;
// no digits give 0.  Values that do not fit, and negative ones, become
// lengths no file can satisfy, so they end as a short body instead of a
// wrap-around.  The reader and the writer share this one rule.
uint64_t ParseLength(const std::string& line, size_t from);

// A list of header names for SpamIdChecksum; the name MSG (any case)
// stands for the body.
using HeaderNameList = std::vector<std::string>;

// Splits a text at ';', skipping empty pieces.
HeaderNameList SplitHeaderNames(const char* text);
// "ABS;EMP;MID;MSG" and "MID", each built once on first use.
const HeaderNameList& FullChecksumList();
const HeaderNameList& MsgIdList();

// One message.  Owns its header list and body buffer; the body pointer and
// header texts handed out stay valid until the next ReadMsg, SetBody or
// header edit.  Functions that only read a message take it const; a walk
// over its headers is a cHeaderCursor.  Not copyable.
class cXPMsg {
 public:
  cXPMsg();
  ~cXPMsg();
  cXPMsg(const cXPMsg&) = delete;
  cXPMsg& operator=(const cXPMsg&) = delete;

  // ---- reading (xpmsg.cpp) ----

  // Reads the next message from `in` (binary, positioned at a message
  // start).  Diagnostics go to `err`, which must be a valid stream.  After
  // RC_OK `in` stands at the next message.  A LEN larger than what is left
  // of the file is a short body (RC_ERR); the body buffer never grows
  // beyond what the file actually delivered.
  //
  // RC_EOF only when nothing of a further message was read: at the end of
  // the file, or when all that is left are DOS end-of-file marks (0x1A).
  // A file that ends after any line of a message whose header has not
  // ended is damaged (RC_ERR, the offset named), like a short body.
  int ReadMsg(FILE* in, FILE* err);

  // First header whose name equals `name` ignoring ASCII case; nullptr if
  // none.
  const HeaderLine* FindHeader(const char* name) const;
  HeaderLine* FindHeader(const char* name);
  // Appends a header (no-op when the pool is exhausted).
  void AddHeader(const char* name, const char* value);
  // Drops all headers (records go back to the pool).
  void ReleaseHeaders() { m_headers.ReleaseHeaders(); }
  // Replaces the body by a NUL-terminated text; 0, or 1 without memory.
  int SetBody(const char* text);
  // Appends "LEN" with the body length ("%d").
  void AddLenHeader();

  // "--------- Msg-Dump -------------", both offsets, then DumpHeaders.
  void DumpMsg(FILE* out) const;
  void DumpHeaders(FILE* out) const { m_headers.DumpHeaders(out); }

  // Body bytes (may contain NUL, always followed by a NUL) and the stored
  // length, which counts that terminating NUL (an empty body stores 1).
  const char* Body() const { return m_body.get(); }
  size_t BodyStoredLen() const { return m_bodyLen; }
  size_t BodyLen() const { return m_bodyLen - 1; }

  // Where the message began and ended in the file it was read from, and
  // where WriteRawMsg last put it.
  int64_t OfsStart() const { return m_ofsStart; }
  int64_t OfsEnde() const { return m_ofsEnde; }
  int64_t OfsWriteStart() const { return m_ofsWriteStart; }

  cHeaders& Headers() { return m_headers; }
  const cHeaders& Headers() const { return m_headers; }
  // Memory held for reuse: pooled header records and body bytes.
  size_t HeaderPoolSize() const { return m_headers.PoolSize(); }
  size_t BodyCapacity() const { return m_bodyCap; }

  // ---- writing and header edits (xpwriter.cpp) ----

  // Writes the message in ZConnect form (CR LF line ends) at the current
  // position of `out` and records that position as OfsWriteStart.  0, or 1
  // after a message to `err`.
  int WriteRawMsg(FILE* out, FILE* err);
  // Sets the first header `name` to `value` and returns true; otherwise
  // inserts it in front of the last `anchor` header (or at the end) and
  // returns false.
  bool SetHeader(const char* anchor, const char* name, const char* value);
  // Inserts `name` as SetHeader does and returns true, unless a header of
  // that name exists: then nothing changes and the result is false.
  bool AddHeaderIfMissing(const char* anchor, const char* name, const char* value);
  // Puts `prefix` in front of the first BET value; a message without BET
  // gets one in front of its last LEN.  Applied again on every call.
  void PrefixSubject(const char* prefix);
  // CRC32 over the values of the listed headers (and the body for MSG), in
  // list order.
  uint32_t SpamIdChecksum(const HeaderNameList& list) const;

 private:
  int ReadHeaders(FILE* in, FILE* err, uint64_t& bodyLen);
  bool ReadBody(FILE* in, FILE* err, uint64_t bodyLen);
  void ReportNoMemory(FILE* err, uint64_t bodyLen) const;
  bool ReserveBody(size_t bytes, size_t keep);
  bool WriteRawBody(FILE* out, FILE* err);
  // Position of the first header `name`, or -1; `anchorPos` receives the
  // position of the last header `anchor` (or -1).
  long FindForEdit(const char* anchor, const char* name, long& anchorPos) const;
  void InsertBeforeAnchor(long anchorPos, const char* name, const char* value);

  cHeaders m_headers;
  std::unique_ptr<char[]> m_body;  // body bytes plus NUL
  size_t m_bodyCap = 0;            // bytes allocated for m_body; never shrinks
  size_t m_bodyLen = 1;            // stored length incl. the NUL
  std::string m_line;              // line work buffer of the reader
  int64_t m_ofsStart = 0;
  int64_t m_ofsEnde = 0;
  int64_t m_ofsWriteStart = 0;
};

// A walk over the header lines of one message, in list order.  Borrows the
// message, which must outlive it; the name and value handed out stay valid
// until the message's header list changes (the next ReadMsg or header
// edit), and so does the walk.
class cHeaderCursor {
 public:
  explicit cHeaderCursor(const cXPMsg& msg) : m_headers(msg.Headers()) {}

  // The first header; false for an empty list.
  bool First(const char*& name, const char*& value);
  // The header after the one handed out last; false at the end.
  bool Next(const char*& name, const char*& value);

 private:
  const cHeaders& m_headers;
  size_t m_pos = 0;
};
