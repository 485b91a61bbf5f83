// cWordList: the bag of words of one message, a case-insensitive ordered
// set of (word, count) entries, with the tokenizer AddText that fills it.
// The list owns its entries; texts handed out by First/Next stay valid
// until the next Clear, AddText/AddWord/MergeFrom or destruction.
// The operations report no errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cXPMsg;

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
  // Inserts `text` unchanged with `count`, or adds to an existing entry.
  int32_t AddWord(const char* text, int32_t count);
  // AddWord for every entry of `other`, in its key order.
  int32_t MergeFrom(const cWordList& other);
  // Frees all entries, zeroes the buzz-word count, empties the boundary.
  void Clear();

  // Walk in key order; false when there is no (further) entry.
  bool First(const char*& text, int32_t& count);
  bool Next(const char*& text, int32_t& count);

  int32_t size() const;
  uint32_t BuzzWords() const;
  int32_t IgnoreHits() const;
  void SetBoundary(const char* boundary);
  const std::string& Boundary() const;

 private:
  struct Impl;
  Impl* m_impl;
};

// Extracts the words of the selected header lines of `msg` into `list`
// (cleared first).  `betpraefix` is the spam subject prefix ("" when unset).
// Returns true.
bool ExtractHeaderWords(cXPMsg& msg, cWordList& list, const char* betpraefix,
                        int32_t& headerCount, int32_t& skippedCount);
