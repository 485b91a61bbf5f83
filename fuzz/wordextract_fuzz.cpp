// Drives the word extraction of whole messages: the input is read as a
// buffer, and every message is broken into words the way the message loop
// does it (body words with the boundary rule, header words, the merge).
//
// Besides the sanitizers it checks what the word lists promise:
// - a body word is 3 to 30 bytes, holds no separator, no lower-case
//   letter and no ignore word, and does not begin or end with a byte the
//   trimming removes;
// - every word of either list is non-empty and upper case, each list walks
//   in strictly ascending key order with counts of at least 1;
// - the merge adds the header counts to the body counts word by word;
// - lists reused across messages give the same words as fresh ones.
// Run with -close_fd_mask=3 to silence the reader's console reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/upcase.h"
#include "words/ignorewords.h"
#include "words/wordlist.h"
#include "zconnect/xpmsg.h"
#include "word_lists.h"

namespace {

constexpr int kMaxMessages = 64;
constexpr const char* kBetPraefix = "*** SPAM *** ";

using Words = std::vector<std::pair<std::string, int32_t>>;

[[noreturn]] void Fail(const char* what, const std::string& word = std::string()) {
  std::fprintf(stderr, "wordextract_fuzz: %s <%s>\n", what, word.c_str());
  std::abort();
}


// Walks `list` and checks the order, the counts and the upper case.
Words Walk(cWordList& list) {
  Words words;
  const char* text = nullptr;
  int32_t count = 0;
  for (bool more = list.First(text, count); more; more = list.Next(text, count)) {
    std::string word(text);
    if (word.empty()) Fail("empty word");
    if (count < 1) Fail("count below 1", word);
    for (unsigned char c : word)
      if (Upper437(c) != c) Fail("word not upper case", word);
    if (!words.empty() && CompareNoCase437(words.back().first.c_str(), word.c_str()) >= 0)
      Fail("walk out of key order", word);
    words.emplace_back(std::move(word), count);
  }
  if (static_cast<int32_t>(words.size()) != list.size()) Fail("walk misses entries");
  return words;
}

bool IsBodySeparator(unsigned char c) {
  return std::strchr(kBodySeparators, c) != nullptr;
}

bool IsFrontTrimmed(unsigned char c) {
  if (c == '-' || c == '~' || c == '_' || (c >= 0x01 && c <= 0x1F) || c == 0x7F) return true;
  if (c < 0x80) return false;
  for (unsigned char keep : {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1})
    if (c == keep) return false;
  return true;
}

void CheckBodyWords(const Words& words) {
  for (const auto& [word, count] : words) {
    if (word.size() < kMinWordLen || word.size() > kMaxWordLen) Fail("body word length", word);
    for (unsigned char c : word)
      if (IsBodySeparator(c)) Fail("separator inside a body word", word);
    if (IsFrontTrimmed(static_cast<unsigned char>(word.front()))) Fail("untrimmed front", word);
    if (word.back() == '-' || word.back() == '_') Fail("untrimmed end", word);
    if (word == "DODORE") Fail("ignore word kept", word);
  }
}

// The words of one message, as the message loop extracts them.  Returns
// the merged list's words; `body` and `header` receive the two lists as
// they were before the merge.
Words Extract(cXPMsg& msg, ListPair& lists, Words& body, Words& header, uint32_t& buzz) {
  lists.body.Clear();
  const HeaderLine* boundary = msg.FindHeader("X-XP-Boundary");
  lists.body.SetBoundary(boundary ? boundary->value.c_str() : "");
  lists.body.AddText(msg.Body(), kBodySeparators, kMinWordLen, kMaxWordLen);
  buzz = lists.body.BuzzWords();
  body = Walk(lists.body);

  int32_t headerCount = 0, skipped = 0;
  if (!ExtractHeaderWords(msg, lists.header, kBetPraefix, headerCount, skipped))
    Fail("ExtractHeaderWords failed");
  if (headerCount != static_cast<int32_t>(msg.Headers().Count()) || skipped < 0 ||
      skipped > headerCount)
    Fail("header counts");
  header = Walk(lists.header);

  lists.body.MergeFrom(lists.header);
  return Walk(lists.body);
}

void CheckMerge(const Words& body, const Words& header, const Words& merged) {
  // All words are upper case, so the case-insensitive keys are the bytes.
  std::map<std::string, int64_t> expected;
  for (const auto& [w, n] : body) expected[w] += n;
  for (const auto& [w, n] : header) expected[w] += n;
  if (expected.size() != merged.size()) Fail("merged size");
  for (const auto& [w, n] : merged) {
    auto it = expected.find(w);
    if (it == expected.end() || it->second != n) Fail("merged count", w);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen rejects an empty buffer
  static FILE* sink = std::fopen("/dev/null", "w");
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;

  // The run's lists live across messages; fresh ones show what the reused
  // storage must not change.
  ListPair reused;
  cXPMsg msg;
  for (int n = 0; n < kMaxMessages && msg.ReadMsg(in, sink) == RC_OK; ++n) {
    Words body, header;
    uint32_t buzz = 0;
    const Words merged = Extract(msg, reused, body, header, buzz);
    CheckBodyWords(body);
    CheckMerge(body, header, merged);

    ListPair fresh;
    Words freshBody, freshHeader;
    uint32_t freshBuzz = 0;
    if (Extract(msg, fresh, freshBody, freshHeader, freshBuzz) != merged || freshBuzz != buzz ||
        freshBody != body || freshHeader != header)
      Fail("reused lists differ from fresh ones");
  }
  std::fclose(in);
  return 0;
}
