// Tokenizing, normalization and the ordered word bag.
#include "words/wordlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/testutil.h"
#include "words/ignorewords.h"
#include "support/words.h"

namespace {

using Words = std::vector<std::pair<std::string, int32_t>>;

using testutil::Walk;

// Tokenizes one body text with the body separators and the shared length limits, and returns what
// Walk yields: one pair per key, in key order, with its count.
Words BodyWords(const std::string& body, const std::string& boundary = "") {
  cWordList list;
  list.SetBoundary(boundary.c_str());
  list.AddText(body.c_str(), kBodySeparators, kMinWordLen, kMaxWordLen);
  return Walk(list);
}

// The result is exactly len bytes, so len must exceed tag.size(): for "FIRST" and 60 it is
// "FIRST/" plus 54 'a'. The '/' is part of the base64 alphabet, so the whole line stays inside it.
std::string Base64Line(const std::string& tag, size_t len) {
  // tag, a '/', then filler; the filler token is too long to become a word.
  return tag + "/" + std::string(len - tag.size() - 1, 'a');
}

}  // namespace

// Each case pairs one body text with the words it must leave. The cases expect upper-casing that
// also folds the umlaut bytes, and '-' and '_' trimmed at both ends but '~' only at the front.
// Trimming comes before the length check, so "--ab" shrinks to two bytes and is dropped. A 31-byte
// token is dropped while a 30-byte one is kept.
TEST(WordList, NormalizesTokens) {
  struct Case { const char* name; std::string text; Words want; };
  const Case cases[] = {
      {"umlaut spellings meet", "\x8Erger \x84rger \x8ERGER", {{"\x8ERGER", 3}}},
      {"sharp s kept", "stra\xE1" "e", {{"STRA\xE1" "E", 1}}},
      {"u and o umlauts", "\x81" "ber gr\x94\xE1" "e", {{"GR\x99\xE1" "E", 1}, {"\x9A" "BER", 1}}},
      {"minus and underscore trimmed", "__-Hallo-__", {{"HALLO", 1}}},
      {"only trim bytes", "-_-_-_ ~~~", {}},
      {"front-only trims", "~~abc~ \x01\x7F\xB0" "def", {{"ABC~", 1}, {"DEF", 1}}},
      {"umlaut at the front kept", "\x84pfel", {{"\x8E" "PFEL", 1}}},
      {"minus inside kept", "e-mail", {{"E-MAIL", 1}}},
      {"trim before length", "--ab abc", {{"ABC", 1}}},
      {"separator runs", "abc;;,,def\t\r\n  ghi", {{"ABC", 1}, {"DEF", 1}, {"GHI", 1}}},
      {"high separators", "abc\xC4" "def\xB3ghi\xFFjkl", {{"ABC", 1}, {"DEF", 1}, {"GHI", 1}, {"JKL", 1}}},
      {"length limits",
       std::string(31, 'e') + " " + std::string(30, 'a') + " ab abc",
       {{std::string(30, 'A'), 1}, {"ABC", 1}}},
      {"line ends split words", "abc\r\ndef\n\n\rghi", {{"ABC", 1}, {"DEF", 1}, {"GHI", 1}}},
  };
  // The case name goes into the failure message, so a failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(BodyWords(c.text), c.want) << c.name;
}

// A run of eight consonants drops the token and counts it once in BuzzWords, while seven stay.
// Numbers (0X, &H, & or bare hex digits) are kept, as are tokens holding '.' or '@'. "SCHRRRRRRR"
// is also kept, although its ten consonants form one run.
TEST(WordList, ConsonantRuns) {
  struct Case { const char* token; bool kept; };
  const Case cases[] = {
      {"BRRRRRRR", false},       // 8 consonants
      {"brrrrrrr", false},
      {"BRRRRRRR1", false},      // the run is reached, what follows does not matter
      {"BRRRRRR", true},         // 7
      {"BCDFGHJYBCDFGHJ", true}, // Y is no consonant
      {"0XBCDFBCDF", true},      // number
      {"0xbcdfbcdf", true},
      {"&HBCDFBCDF", true},
      {"&BCDFBCDFB", true},
      {"BCDFBCDFBC", true},      // plain hex digits are a number as well
      {"0XBCDFGHJK", false},     // G is no hex digit
      {"A.BCDFGHJK", true},      // dot
      {"BCDFGHJK@X", true},      // at sign
      {"SCHRRRRRRR", true},
      {"schrrrrrrr", true},
  };
  for (const Case& c : cases) {
    cWordList list;
    // A single space as the only separator makes each case one token, so size() is 1 or 0.
    list.AddText(c.token, " ", kMinWordLen, kMaxWordLen);
    EXPECT_EQ(list.size(), c.kept ? 1 : 0) << c.token;
    EXPECT_EQ(list.BuzzWords(), c.kept ? 0u : 1u) << c.token;
  }
}

// Lines of at least 60 bytes that lie wholly in the base64 alphabet are skipped, except the first
// one in the text. FIRST is kept, SECOND (75 bytes) and THIRD are skipped, and SHORT at 59 bytes
// is ordinary text. Only the tag of a kept line becomes a word, since the 54-byte filler exceeds
// the 30-byte limit.
TEST(WordList, Base64LinesAfterTheFirstAreSkipped) {
  const std::string body = Base64Line("FIRST", 60) + "\r\n" +
                           "plain words here\r\n" +
                           Base64Line("SECOND", 75) + "\r\n" +
                           Base64Line("SHORT", 59) + "\r\n" +
                           Base64Line("THIRD", 60) + "\n";
  EXPECT_EQ(BodyWords(body),
            (Words{{"FIRST", 1}, {"HERE", 1}, {"PLAIN", 1}, {"SHORT", 1}, {"WORDS", 1}}));

  // A line of 60 bytes with a byte outside the alphabet is ordinary text.
  const std::string mixed = Base64Line("ONE", 60) + "\n" + Base64Line("TWO", 59) + "!\n";
  // TWO's line is 59 bytes plus '!', 60 in all, but the '!' puts it outside the alphabet, so TWO
  // is kept even though it follows a base64 line.
  EXPECT_EQ(BodyWords(mixed), (Words{{"ONE", 1}, {"TWO", 1}}));

  // The rule counts per call: the next text gets its first line again.
  cWordList list;
  // Each call starts a fresh count, so the first line of each call yields its tag.
  list.AddText(Base64Line("AAA", 60).c_str(), kBodySeparators, 3, 30);
  list.AddText(Base64Line("BBB", 60).c_str(), kBodySeparators, 3, 30);
  EXPECT_EQ(Walk(list), (Words{{"AAA", 1}, {"BBB", 1}}));
}

// A line that starts with "--" and holds the boundary anywhere is skipped whole, trailing text
// included. One minus, text before the "--", or another boundary leave the line as normal text,
// and "OTHER" shows its leading minus being trimmed.
TEST(WordList, BoundaryLinesAreSkipped) {
  struct Case { const char* name; std::string boundary; std::string line; Words want; };
  const Case cases[] = {
      {"boundary line", "xyz123", "--xyz123", {{"AFTER", 1}}},
      {"closing boundary with text", "xyz123", "--xyz123-- more text", {{"AFTER", 1}}},
      {"boundary later in the line", "xyz123", "--abc xyz123", {{"AFTER", 1}}},
      {"single minus", "xyz123", "-xyz123 word", {{"AFTER", 1}, {"WORD", 1}, {"XYZ123", 1}}},
      {"not at line start", "xyz123", "text --xyz123", {{"AFTER", 1}, {"TEXT", 1}, {"XYZ123", 1}}},
      {"other boundary", "xyz123", "--other", {{"AFTER", 1}, {"OTHER", 1}}},
      {"no boundary set", "", "--xyz123 hello", {{"AFTER", 1}, {"HELLO", 1}, {"XYZ123", 1}}},
  };
  // The appended "after" line proves that only the boundary line itself is skipped.
  for (const Case& c : cases)
    EXPECT_EQ(BodyWords(c.line + "\r\nafter", c.boundary), c.want) << c.name;
}

// A null or empty separator set takes the whole value as one word: no length limits apply ("ab"
// and 40 bytes are both kept) and line breaks stay, but the word is still upper-cased. The ignore
// list is not consulted here, so "+0100" is stored and IgnoreHits stays 0. The return is the entry
// count after the call: "Ab" only raises AB to 2, and empty or null text adds nothing.
TEST(WordList, WholeValueMode) {
  cWordList list;
  list.AddIgnoreWord("+0100");
  list.SortIgnoreList();
  const std::string longValue(40, 'x');
  EXPECT_EQ(list.AddText("ab", nullptr, 3, 30), 1);
  EXPECT_EQ(list.AddText(longValue.c_str(), "", 3, 30), 2);
  EXPECT_EQ(list.AddText("a b\r\nc", nullptr, 3, 30), 3);
  EXPECT_EQ(list.AddText("+0100", nullptr, 3, 30), 4);
  EXPECT_EQ(list.AddText("Ab", nullptr, 3, 30), 4);
  EXPECT_EQ(list.AddText("", nullptr, 3, 30), 4);
  EXPECT_EQ(list.AddText(nullptr, nullptr, 3, 30), 4);
  EXPECT_EQ(Walk(list), (Words{{"+0100", 1}, {"A B\r\nC", 1}, {"AB", 2},
                               {std::string(40, 'X'), 1}}));
  EXPECT_EQ(list.IgnoreHits(), 0);
  EXPECT_EQ(list.BuzzWords(), 0u);
}

TEST(WordList, IgnoreListsDropWordsAndCountHits) {
  cWordList header;
  AddHeaderIgnoreWords(header);  // +0000, +0100, /MUELL
  // Header ignore words match whole tokens in any case, so "/muell" hits while "+0000x" is a
  // different token and is kept.
  header.AddText("+0100 /muell +0000x", " ", 3, 30);
  EXPECT_EQ(Walk(header), (Words{{"+0000X", 1}}));
  EXPECT_EQ(header.IgnoreHits(), 2);
  header.Clear();
  header.AddText("+0000", " ", 3, 30);
  EXPECT_EQ(header.size(), 0);
  EXPECT_EQ(header.IgnoreHits(), 3);  // not reset per message

  // In the body '+' separates, so "+0100" gives the word 0100.
  cWordList body;
  AddBodyIgnoreWords(body);  // DODORE
  // Both "dodore" and "Dodore" hit the one ignore word, which gives 2 hits.
  body.AddText("dodore +0100 Dodore", kBodySeparators, 3, 30);
  EXPECT_EQ(Walk(body), (Words{{"0100", 1}}));
  EXPECT_EQ(body.IgnoreHits(), 2);
}

// The walk order matches comparing lower-cased bytes as unsigned values. '1' (0x31) and '_' (0x5F)
// sort before 'c' (0x63), although '_' would follow an upper-case 'C' (0x43), and the high bytes
// come after 'z'. Counts of keys that differ only in case add up, so abc ends at 3.
TEST(WordList, KeysCompareWithoutCaseAndWalkInKeyOrder) {
  cWordList list;
  EXPECT_EQ(list.AddWord("abc", 1), 1);
  EXPECT_EQ(list.AddWord("ABC", 2), 1);  // same key: the first text stays
  list.AddWord("AB_", 1);
  list.AddWord("AB1", 1);
  list.AddWord("AB", 1);
  list.AddWord("AB\x8E", 1);
  list.AddWord("AB\x84", 1);  // a different key: umlauts do not fold here
  list.AddWord("ABZ", 1);
  EXPECT_EQ(Walk(list), (Words{{"AB", 1}, {"AB1", 1}, {"AB_", 1}, {"abc", 3}, {"ABZ", 1},
                               {"AB\x84", 1}, {"AB\x8E", 1}}));
}

TEST(WordList, MergeAddsCounts) {
  cWordList body, header;
  body.AddText("spam spam eggs", kBodySeparators, 3, 30);
  header.AddText("spam brrrrrrrr ham", " ", 3, 30);
  // MergeFrom adds each count from the other list and returns the entry count afterwards: EGGS,
  // HAM and SPAM make 3, with SPAM at 2 + 1. The consonant-run token was dropped inside header,
  // and its buzz count is not carried over.
  EXPECT_EQ(body.MergeFrom(header), 3);
  EXPECT_EQ(Walk(body), (Words{{"EGGS", 1}, {"HAM", 1}, {"SPAM", 3}}));
  EXPECT_EQ(body.BuzzWords(), 0u);  // counters stay with their list

  // Merging a list into itself doubles every count.
  body.MergeFrom(body);
  EXPECT_EQ(Walk(body), (Words{{"EGGS", 2}, {"HAM", 2}, {"SPAM", 6}}));

  // A text handed out by the list itself can be added back.
  const char* text = nullptr;
  int32_t count = 0;
  ASSERT_TRUE(body.First(text, count));
  // text points into the list's own storage; adding it back must still find EGGS and raise it from
  // 2 to 7.
  body.AddWord(text, 5);
  EXPECT_EQ(Walk(body)[0], (std::pair<std::string, int32_t>{"EGGS", 7}));
}

TEST(WordList, ClearKeepsIgnoreStateAndReusesStorage) {
  cWordList list;
  list.AddIgnoreWord("NOPE");
  list.SortIgnoreList();
  list.SetBoundary("bnd");
  list.AddText("nope brrrrrrrr word", " ", 3, 30);
  EXPECT_EQ(list.BuzzWords(), 1u);
  // Clear empties the words, the buzz count and the boundary, but keeps the ignore list and its
  // hit count, which is why IgnoreHits still reads 1.
  list.Clear();
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.BuzzWords(), 0u);
  EXPECT_EQ(list.Boundary(), "");
  EXPECT_EQ(list.IgnoreHits(), 1);
  const char* text = nullptr;
  int32_t count = 0;
  EXPECT_FALSE(list.First(text, count));
  EXPECT_FALSE(list.Next(text, count));

  // Several rounds with many words: every round sees only its own words,
  // in order, with the right counts.
  for (int round = 0; round < 3; ++round) {
    // Round r writes n distinct words wd%06d of i*7+r, then repeats the first, so it leaves n
    // entries whose counts total n+1. Round 2 reaches 4999*7+2 = 34995, still six digits, so 9
    // bytes plus NUL fit word[16].
    std::string text;
    const int n = 3000 + round * 1000;
    char word[16];
    for (int i = 0; i < n; ++i) {
      std::snprintf(word, sizeof word, "wd%06d ", i * 7 + round);
      text += word;
    }
    std::snprintf(word, sizeof word, "wd%06d", round);  // the first word again
    text += word;
    // The repeated word adds a count but no entry, so the return is n.
    EXPECT_EQ(list.AddText(text.c_str(), " ", 3, 30), n);
    Words w = Walk(list);
    // Exactly n entries show that Clear left no word of the previous round behind.
    ASSERT_EQ(static_cast<int>(w.size()), n);
    // Strictly rising texts confirm that the walk is in key order.
    for (size_t i = 1; i < w.size(); ++i) EXPECT_LT(w[i - 1].first, w[i].first);
    int32_t total = 0;
    for (const auto& e : w) total += e.second;
    EXPECT_EQ(total, n + 1);
    list.Clear();
  }
}

// AddText and AddWord report the list's total entries, not the number added. "two four" adds only
// FOUR, so 3 becomes 4, and adding ONE again leaves 4.
TEST(WordList, AddTextReturnsEntriesAfterEachCall) {
  cWordList list;
  EXPECT_EQ(list.AddText("", kBodySeparators, 3, 30), 0);
  EXPECT_EQ(list.AddText(nullptr, kBodySeparators, 3, 30), 0);
  EXPECT_EQ(list.AddText("one two three", kBodySeparators, 3, 30), 3);
  EXPECT_EQ(list.AddText("two four", kBodySeparators, 3, 30), 4);
  EXPECT_EQ(list.AddWord("ONE", 2), 4);
  EXPECT_EQ(list.size(), 4);
}
