/*
 * Turns message text into a case-insensitive bag of counted words and keeps it ready for reuse.
 * AddText splits the text into lines and skips MIME boundary lines and every base64 line after the
 * first. AddLine cuts each line into tokens, trims and upper-cases them, and drops buzz words and
 * ignored words. Insert merges each remaining token into an open-addressing table of entry
 * indices, whose texts sit NUL-terminated in one shared buffer. Key order is built only when a
 * walk starts, by one sort that Insert marks stale. IsIgnored binary-searches, so SortIgnoreList
 * must run after the ignore words are added and before any text is tokenized.
 */
#include "words/wordlist.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/upcase.h"

const char kBodySeparators[] =
    " .,;:<>+^!%$*\"/{[]}()?|\\#'`\xB4=\t\n\r\xC4\xDC\xAF\xB3\xDB\xDB\xF1\xFF";
const char kSubjectSeparators[] =
    " .,;-:<>+^!%$*\"/{[]}()?|\\#'`\xB4=\t\n\r\xC4\xDC\xAF\xB3\xDB\xDB\xF1\xFF";

namespace {

// Marks that no walk has started, so Next returns false until First runs.
constexpr std::size_t kNoWalk = static_cast<std::size_t>(-1);
// Must be a power of two: slot indices are taken with `& (size - 1)`, and Grow only doubles.
constexpr std::size_t kMinSlots = 512;
// A line shorter than this never counts as base64, however it is spelled.
constexpr std::size_t kBase64MinLine = 60;

// Only ASCII letters count; Y is absent, so it breaks a consonant run like a vowel.
constexpr std::array<bool, 256> MakeConsonants() {
  std::array<bool, 256> t{};
  for (const char* p = "BCDFGHJKLMNPQRSTVWXZbcdfghjklmnpqrstvwxz"; *p != '\0'; ++p)
    t[static_cast<unsigned char>(*p)] = true;
  return t;
}

// Bytes cut from the front of a token: '-', '~', '_', control bytes, DEL and
// every high byte except the German letters.
constexpr std::array<bool, 256> MakeFrontTrim() {
  std::array<bool, 256> t{};
  t['-'] = t['~'] = t['_'] = true;
  for (int c = 0x01; c <= 0x1F; ++c) t[c] = true;
  t[0x7F] = true;
  for (int c = 0x80; c <= 0xFF; ++c) t[c] = true;
  // These seven high bytes stay, so a token may begin with them.
  for (int c : {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1}) t[c] = false;
  return t;
}

// The base64 alphabet with the padding '='; any other byte, the space included, disqualifies a
// line.
constexpr std::array<bool, 256> MakeBase64() {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['+'] = t['/'] = t['='] = true;
  return t;
}

// AddLine hands IsNumber upper-cased text, so in practice only 0-9, A-F and the high bytes decide.
constexpr std::array<bool, 256> MakeNumberDigits() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'F'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'f'; ++c) t[c] = true;
  for (int c = 0x80; c <= 0xFF; ++c) t[c] = true;
  return t;
}

constexpr auto kConsonant = MakeConsonants();
constexpr auto kFrontTrim = MakeFrontTrim();
constexpr auto kBase64 = MakeBase64();
constexpr auto kNumberDigit = MakeNumberDigits();

// Table indices must come from unsigned bytes; a signed char above 0x7F would index below zero.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

// FNV-1a over the case-folded bytes, so keys equal under the comparison
// hash alike.
constexpr uint32_t kHashSeed = 2166136261u;
// AddLine calls this byte by byte, so it computes the same hash HashKey gives without a second
// pass.
inline uint32_t HashStep(uint32_t h, unsigned char c) {
  return (h ^ upcase_detail::kFold[c]) * 16777619u;
}
inline uint32_t HashKey(const char* s, std::size_t len) {
  uint32_t h = kHashSeed;
  for (std::size_t i = 0; i < len; ++i) h = HashStep(h, U(s[i]));
  return h;
}

// The first eight folded bytes as a big-endian number: comparing two such
// numbers orders like comparing the folded texts over those bytes, and a
// shorter text (zero padded) comes first as the comparison wants.
inline uint64_t KeyPrefix(const char* s, std::size_t len) {
  // A 3-byte text fills the top three bytes and leaves five zero bytes, so it sorts before any
  // longer text that shares those three folded bytes.
  uint64_t p = 0;
  const std::size_t n = len < 8 ? len : 8;
  for (std::size_t i = 0; i < n; ++i)
    p |= static_cast<uint64_t>(upcase_detail::kFold[U(s[i])]) << (56 - 8 * i);
  return p;
}

// Callers have already matched the lengths; memcmp settles keys spelled identically, and the
// folded loop covers those differing only in case.
inline bool SameKey(const char* a, const char* b, std::size_t len) {
  if (std::memcmp(a, b, len) == 0) return true;  // the usual case
  for (std::size_t i = 0; i < len; ++i)
    if (upcase_detail::kFold[U(a[i])] != upcase_detail::kFold[U(b[i])]) return false;
  return true;
}

// An upper-cased word is a number when, behind an optional "0X" or "&" with
// an optional "H", it is made only of hex digits and high bytes.
bool IsNumber(const char* w, std::size_t len) {
  // Example: "0X1F" starts digits at 2 and passes, "&HBCDF" starts at 2 and passes, and a bare
  // "0X" or "&H" leaves nothing and fails at the next check.
  std::size_t i = 0;
  if (len >= 2 && w[0] == '0' && w[1] == 'X') {
    i = 2;
  } else if (len >= 1 && w[0] == '&') {
    i = 1;
    if (i < len && w[i] == 'H') ++i;
  }
  if (i >= len) return false;
  for (; i < len; ++i)
    if (!kNumberDigit[U(w[i])]) return false;
  return true;
}

bool IsBase64Line(const char* line, std::size_t len) {
  // Both conditions are needed: the line must have at least 60 bytes, and every byte must come
  // from the alphabet.
  if (len < kBase64MinLine) return false;
  for (std::size_t i = 0; i < len; ++i)
    if (!kBase64[U(line[i])]) return false;
  return true;
}

// Unsigned addition wraps without undefined behaviour; the result is cast back, so huge counts may
// turn negative.
inline int32_t AddCount(int32_t a, int32_t b) {
  // Wrapping sum: counts come from outside through AddWord.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// All slots start at -1 (empty); the reserves only size the first message's buffers.
cWordList::cWordList() : m_slots(kMinSlots, -1), m_cursor(kNoWalk) {
  m_words.reserve(256);
  m_texts.reserve(4096);
  m_token.reserve(64);
}

cWordList::~cWordList() = default;

// A null word is skipped without notice.
void cWordList::AddIgnoreWord(const char* word) {
  if (word != nullptr) m_ignore.emplace_back(word);
}

// Uses the same comparison as IsIgnored, so the binary search sees an order it can rely on.
void cWordList::SortIgnoreList() {
  std::sort(m_ignore.begin(), m_ignore.end(), [](const std::string& a, const std::string& b) {
    return CompareNoCase437(a.data(), a.size(), b.data(), b.size()) < 0;
  });
}

bool cWordList::IsIgnored(const char* word, std::size_t len) const {
  // Halves [lo, hi) until it finds a key equal under CompareNoCase437; duplicate ignore words do
  // no harm.
  std::size_t lo = 0, hi = m_ignore.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::string& s = m_ignore[mid];
    const int c = CompareNoCase437(word, len, s.data(), s.size());
    if (c == 0) return true;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return false;
}

void cWordList::Grow() {
  const std::size_t n = std::max(kMinSlots, m_slots.size() * 2);
  m_slots.assign(n, -1);
  const std::size_t mask = n - 1;
  for (std::size_t k = 0; k < m_words.size(); ++k) {
    cWord& w = m_words[k];
    std::size_t i = w.hash & mask;
    while (m_slots[i] >= 0) i = (i + 1) & mask;
    m_slots[i] = static_cast<int32_t>(k);
    w.slot = static_cast<uint32_t>(i);
  }
}

void cWordList::Insert(const char* text, std::size_t len, int32_t count) {
  Insert(text, len, HashKey(text, len), count);
}

// 512 slots hold up to 256 entries; the 257th insert sees (256+1)*2 = 514 > 512 and grows to 1024,
// even when its key already exists.
void cWordList::Insert(const char* text, std::size_t len, uint32_t h, int32_t count) {
  // Keep the table at most half full.
  if ((m_words.size() + 1) * 2 > m_slots.size()) Grow();
  const std::size_t mask = m_slots.size() - 1;
  // Linear probing; since at least half the slots are empty, the loop always reaches a -1.
  std::size_t i = h & mask;
  for (;;) {
    const int32_t s = m_slots[i];
    if (s < 0) break;
    cWord& w = m_words[static_cast<std::size_t>(s)];
    // Hash and length are checked first, so the byte comparison runs almost only on real matches.
    if (w.hash == h && w.len == len && SameKey(TextOf(w), text, len)) {
      w.count = AddCount(w.count, count);
      return;
    }
    i = (i + 1) & mask;
  }
  cWord w;
  // An offset rather than a pointer, because appending to m_texts can reallocate it.
  w.off = m_texts.size();
  w.prefix = KeyPrefix(text, len);
  w.len = static_cast<uint32_t>(len);
  w.hash = h;
  w.slot = static_cast<uint32_t>(i);
  w.count = count;
  m_texts.insert(m_texts.end(), text, text + len);
  m_texts.push_back('\0');
  m_slots[i] = static_cast<int32_t>(m_words.size());
  m_words.push_back(w);
  // A new key invalidates the walk order; adding to an existing count does not.
  m_orderValid = false;
}

int32_t cWordList::AddWord(const char* text, int32_t count) {
  if (text == nullptr) return size();
  const std::size_t len = std::strlen(text);
  // A text handed out by this list may move while the list grows.
  if (!m_texts.empty() && text >= m_texts.data() && text < m_texts.data() + m_texts.size()) {
    m_token.assign(text, len);
    Insert(m_token.data(), len, count);
  } else {
    Insert(text, len, count);
  }
  return size();
}

int32_t cWordList::MergeFrom(const cWordList& other) {
  // Merging a list into itself would read texts from the buffer it is appending to; since every
  // key matches itself, each count is simply doubled.
  if (&other == this) {
    for (cWord& w : m_words) w.count = AddCount(w.count, w.count);
    return size();
  }
  // The other list has no two equal keys, so the order of insertion does not
  // change the result; its own insertion order saves a sort.
  for (const cWord& w : other.m_words) Insert(other.TextOf(w), w.len, w.hash, w.count);
  return size();
}

void cWordList::Clear() {
  // Reset only the slots in use; the table may be much larger than one
  // message needs.
  for (const cWord& w : m_words) m_slots[w.slot] = -1;
  // clear() keeps capacity; the ignore list and the ignore-hit count are left untouched.
  m_words.clear();
  m_texts.clear();
  m_order.clear();
  // An empty order is valid for an empty list.
  m_orderValid = true;
  m_cursor = kNoWalk;
  m_buzzWords = 0;
  m_boundary.clear();
}

// Most pairs are settled by comparing prefixes; only texts whose first eight folded bytes match
// fall back to the full comparison.
void cWordList::SortOrder() const {
  m_order.resize(m_words.size());
  for (std::size_t i = 0; i < m_words.size(); ++i)
    m_order[i] = OrderKey{m_words[i].prefix, static_cast<int32_t>(i)};
  std::sort(m_order.begin(), m_order.end(), [this](const OrderKey& a, const OrderKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const cWord& wa = m_words[static_cast<std::size_t>(a.word)];
    const cWord& wb = m_words[static_cast<std::size_t>(b.word)];
    return CompareNoCase437(TextOf(wa), wa.len, TextOf(wb), wb.len) < 0;
  });
  m_orderValid = true;
}

bool cWordList::First(const char*& text, int32_t& count) {
  // Re-sorts only if a new key arrived since the last sort.
  if (!m_orderValid) SortOrder();
  m_cursor = 0;
  if (m_order.empty()) return false;
  const cWord& w = m_words[static_cast<std::size_t>(m_order[0].word)];
  text = TextOf(w);
  count = w.count;
  return true;
}

bool cWordList::Next(const char*& text, int32_t& count) {
  if (m_cursor == kNoWalk) return false;
  // After a key is added mid-walk the order is rebuilt and the cursor keeps its index, so entries
  // may be skipped or seen twice.
  if (!m_orderValid) SortOrder();
  // The first test stops ++ from moving past the end; once the walk is over the cursor stays at
  // size() and every later call returns false.
  if (m_cursor >= m_order.size() || ++m_cursor >= m_order.size()) {
    m_cursor = m_order.size();
    return false;
  }
  const cWord& w = m_words[static_cast<std::size_t>(m_order[m_cursor].word)];
  text = TextOf(w);
  count = w.count;
  return true;
}

int32_t cWordList::size() const { return static_cast<int32_t>(m_words.size()); }
uint32_t cWordList::BuzzWords() const { return m_buzzWords; }
int32_t cWordList::IgnoreHits() const { return m_ignoreHits; }

void cWordList::SetBoundary(const char* boundary) {
  // A null boundary switches boundary-line skipping off.
  if (boundary == nullptr)
    m_boundary.clear();
  else
    m_boundary.assign(boundary);
}

const std::string& cWordList::Boundary() const { return m_boundary; }

void cWordList::AddLine(const char* line, std::size_t len, const bool* isSep, int minLen,
                        int maxLen) {
  std::size_t pos = 0;
  while (pos < len) {
    while (pos < len && isSep[U(line[pos])]) ++pos;
    if (pos >= len) break;
    std::size_t b = pos;
    while (pos < len && !isSep[U(line[pos])]) ++pos;
    std::size_t e = pos;

    while (b < e && kFrontTrim[U(line[b])]) ++b;
    while (e > b && (line[e - 1] == '-' || line[e - 1] == '_')) --e;
    const std::size_t n = e - b;
    // Compared as long long, so the size_t length never turns a negative limit into a huge
    // unsigned one.
    if (static_cast<long long>(n) > maxLen || static_cast<long long>(n) < minLen) continue;

    // Upper-case into the work buffer and follow the consonant run.
    m_token.resize(n);
    char* t = m_token.data();
    int run = 0;
    bool longRun = false;
    bool exempt = false;
    uint32_t hash = kHashSeed;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = Upper437(U(line[b + i]));
      t[i] = static_cast<char>(c);
      hash = HashStep(hash, c);
      // Counts consecutive consonants after upper-casing; 8 in a row, as in "QWRTZPLK", marks a
      // buzz-word candidate, while '@' or '.' anywhere exempts the token.
      if (kConsonant[c]) {
        if (++run >= 8) longRun = true;
      } else {
        run = 0;
        if (c == '@' || c == '.') exempt = true;
      }
    }
    if (longRun && !exempt) {
      std::string_view v(t, n);
      // "SCH" or a number keeps a long run: "&HBCDFBCDF" has 9 consonants after '&' but passes
      // IsNumber, so it is stored.
      if (v.find("SCH") == std::string_view::npos && !IsNumber(t, n)) {
        ++m_buzzWords;
        continue;
      }
    }
    // Runs after the buzz test, so a dropped buzz word never counts as an ignore hit.
    if (!m_ignore.empty() && IsIgnored(t, n)) {
      ++m_ignoreHits;
      continue;
    }
    Insert(t, n, hash, 1);
  }
}

// Copies into m_part to get the NUL end AddText scans for; text must not point into m_part itself.
int32_t cWordList::AddTextPart(const char* text, std::size_t len, const char* separators,
                               int minLen, int maxLen) {
  m_part.assign(text, len);
  return AddText(m_part.c_str(), separators, minLen, maxLen);
}

int32_t cWordList::AddText(const char* text, const char* separators, int minLen, int maxLen) {
  // Null or empty text adds nothing and returns the current size.
  if (text == nullptr || *text == '\0') return size();

  // Whole-value mode stores the whole text upper-cased as one entry, skipping the length limits,
  // trimming, buzz and ignore tests; CR and LF stay inside it.
  if (separators == nullptr || *separators == '\0') {
    m_token.assign(text);
    UpperCase437(m_token);
    Insert(m_token.data(), m_token.size(), 1);
    return size();
  }

  // Built on every call from the NUL-terminated set, so NUL itself is never a separator.
  bool isSep[256];
  std::memset(isSep, 0, sizeof isSep);
  for (const char* s = separators; *s != '\0'; ++s) isSep[U(*s)] = true;

  bool base64Seen = false;
  const char* p = text;
  for (;;) {
    while (*p == '\r' || *p == '\n') ++p;
    if (*p == '\0') break;
    const std::size_t len = std::strcspn(p, "\r\n");
    const char* line = p;
    p += len;

    // Drops any line that starts with "--" and contains the boundary: with boundary "xyz", both
    // "--xyz" and "--xyz--" are dropped.
    if (!m_boundary.empty() && len >= 2 && line[0] == '-' && line[1] == '-' &&
        std::string_view(line + 2, len - 2).find(m_boundary) != std::string_view::npos)
      continue;
    if (IsBase64Line(line, len)) {
      // Only the first encoded line of a text is worth its words.
      if (base64Seen) continue;
      base64Seen = true;
    }
    AddLine(line, len, isSep, minLen, maxLen);
  }
  return size();
}
