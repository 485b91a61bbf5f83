// cWordList: the bag of words of one message, a case-insensitive ordered
// set of (word, count) entries, with the tokenizer AddText that fills it.
//
// Keys compare with bytes A-Z taken as a-z and every other byte by its
// unsigned value (CompareNoCase437); no two entries have equal keys.  The
// list owns its entries and its ignore list.  Texts handed out by
// First/Next stay valid until the next Clear, AddText/AddTextPart/AddWord/
// MergeFrom or destruction.  The walk keeps its position in the list, so
// one walk at a time.
//
// The list is built for reuse across many messages: all storage (word
// texts, the lookup table, the walk order, the tokenizer's work buffers)
// only grows, so in the steady state a message costs no allocation.
// Lookup goes through an open-addressing hash table; the key order for the
// walk is produced by one sort when the walk starts.
//
// The operations report no errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class cXPMsg;

// Separator sets for AddText.  The body set does not split at '-'; the
// subject set (used for BET) does.
extern const char kBodySeparators[];
extern const char kSubjectSeparators[];

// Length limits every caller passes to AddText (the stored word column
// holds 30 bytes).
constexpr int kMinWordLen = 3;
constexpr int kMaxWordLen = 30;

class cWordList {
 public:
  cWordList();
  ~cWordList();
  cWordList(const cWordList&) = delete;
  cWordList& operator=(const cWordList&) = delete;

  // Ignore list: append words, then sort once before use.
  void AddIgnoreWord(const char* word);
  void SortIgnoreList();

  // Tokenizes `text` (see the word rules); null/empty separators select the
  // whole-value mode.  Returns the number of entries.
  int32_t AddText(const char* text, const char* separators, int minLen, int maxLen);
  // AddText for the `len` bytes at `text`, which need not end with a NUL
  // (a part of a header value).
  int32_t AddTextPart(const char* text, std::size_t len, const char* separators, int minLen,
                      int maxLen);
  // Inserts `text` unchanged with `count`, or adds to an existing entry.
  int32_t AddWord(const char* text, int32_t count);
  // AddWord for every entry of `other`, in its key order.
  int32_t MergeFrom(const cWordList& other);
  // Frees all entries, zeroes the buzz-word count, empties the boundary.
  void Clear();

  // Walk in key order; false when there is no (further) entry.
  bool First(const char*& text, int32_t& count);
  bool Next(const char*& text, int32_t& count);
  // Hands every entry to `visit(text, count)` in the order the entries
  // were made, without putting them in key order first: for callers whose
  // result does not depend on the order.  Stops when `visit` returns false;
  // returns false then, else true.  Texts as for First/Next.
  template <typename Visit>
  bool ForEachUnordered(Visit visit) const {
    for (const cWord& w : m_words)
      if (!visit(TextOf(w), w.count)) return false;
    return true;
  }

  int32_t size() const;
  uint32_t BuzzWords() const;
  int32_t IgnoreHits() const;
  void SetBoundary(const char* boundary);
  const std::string& Boundary() const;

 private:
  // One entry: its text lives NUL-terminated in m_texts at `off`.
  struct cWord {
    std::size_t off;
    uint64_t prefix;  // first 8 case-folded bytes, big-endian, zero-padded
    uint32_t len;
    uint32_t hash;
    uint32_t slot;  // index in m_slots that refers to this entry
    int32_t count;
  };
  // Walk order entry; the prefix settles most comparisons.
  struct OrderKey {
    uint64_t prefix;
    int32_t word;
  };

  // Adds `count` to the entry keyed `text[0..len)`, creating it if needed.
  void Insert(const char* text, std::size_t len, int32_t count);
  // The same with the key hash already computed (HashKey in wordlist.cpp).
  void Insert(const char* text, std::size_t len, uint32_t hash, int32_t count);
  void Grow();
  void SortOrder() const;
  const char* TextOf(const cWord& w) const { return m_texts.data() + w.off; }
  bool IsIgnored(const char* word, std::size_t len) const;
  // Tokenizes one line (no CR/LF inside) into the list.
  void AddLine(const char* line, std::size_t len, const bool* isSep, int minLen, int maxLen);

  std::vector<cWord> m_words;           // insertion order
  std::vector<char> m_texts;            // all entry texts, NUL-terminated
  std::vector<int32_t> m_slots;         // hash table: entry index or -1
  mutable std::vector<OrderKey> m_order; // entries in key order
  mutable bool m_orderValid = true;
  std::size_t m_cursor = 0;

  uint32_t m_buzzWords = 0;
  int32_t m_ignoreHits = 0;
  std::string m_boundary;
  std::vector<std::string> m_ignore;

  std::string m_token;  // tokenizer work buffer, reused
  std::string m_part;   // AddTextPart's copy of its text, reused
};

// Extracts the words of the selected header lines of `msg` into `list`
// (cleared first).  `betpraefix` is the spam subject prefix ("" when unset):
// a subject that begins with it is taken without it.  `headerCount`
// receives the number of header lines, `skippedCount` those that give no
// words.  Returns true.
bool ExtractHeaderWords(const cXPMsg& msg, cWordList& list, const char* betpraefix,
                        int32_t& headerCount, int32_t& skippedCount);

// The words of a whole message as the message loop takes them: the body
// words of `msg` (its MIME boundary lines, named by X-XP-Boundary, left
// out) are added to `bodyWords`, which the caller has cleared; the header
// words go to `headerWords` (cleared here) and are then merged into
// `bodyWords`.  `betpraefix`, `headerCount` and `skippedCount` as for
// ExtractHeaderWords.
void ExtractMessageWords(const cXPMsg& msg, cWordList& bodyWords, cWordList& headerWords,
                         const char* betpraefix, int32_t& headerCount, int32_t& skippedCount);
