// Which header lines give words, and how each value is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "words/wordlist.h"
#include "support/testutil.h"
#include "words/ignorewords.h"
#include "support/words.h"
#include "support/msgstream.h"
#include "zconnect/xpmsg.h"

namespace {

using Words = std::vector<std::pair<std::string, int32_t>>;

using msgtest::Headers;
using msgtest::SetHeaders;
using testutil::Walk;

// One header set with the words it must give, written alphabetically because Walk hands them out
// that way, and how many of its headers must be reported as skipped, e.g. the X-XP-NTP header
// itself counts 1.
struct Case {
  const char* name;
  Headers headers;
  Words want;
  int32_t skipped;
};

// One message and one word list serve every case without being cleared here, so each case
// expecting only its own words shows that ExtractHeaderWords empties the list itself; count and
// skipped start at -1 so that an output left unset fails.
void RunCases(const std::vector<Case>& cases, const char* prefix = "") {
  cXPMsg msg;
  cWordList list;
  // The ignore words go in once, before the loop; the "ignore list" case relies on them.
  AddHeaderIgnoreWords(list);
  for (const Case& c : cases) {
    SetHeaders(msg, c.headers);
    int32_t count = -1, skipped = -1;
    EXPECT_TRUE(ExtractHeaderWords(msg, list, prefix, count, skipped));
    EXPECT_EQ(Walk(list), c.want) << c.name;
    EXPECT_EQ(count, static_cast<int32_t>(c.headers.size())) << c.name;
    EXPECT_EQ(skipped, c.skipped) << c.name;
  }
}

}  // namespace

TEST(HeaderWords, MessageId) {
  // The domain is longer than 40 characters, showing that a whole-value word is not cut to a
  // length limit.
  const std::string longDomain = "mail." + std::string(40, 'a') + ".example.com";
  // Without "30" in X-XP-NTP the text after the at sign is the one word; with "30" the local part
  // is; without an at sign the value splits at blanks.
  RunCases({
      {"domain as one word", {{"MID", "abc.def@Example.COM"}}, {{"EXAMPLE.COM", 1}}, 0},
      {"NTP 30 takes the local part",
       {{"MID", "abc.def@Example.COM"}, {"X-XP-NTP", "30"}}, {{"ABC.DEF", 1}}, 1},
      {"NTP header found in any case",
       {{"x-xp-ntp", "30"}, {"MID", "loc@dom.de"}}, {{"LOC", 1}}, 1},
      {"other NTP number", {{"MID", "abc@dom.de"}, {"X-XP-NTP", "31"}}, {{"DOM.DE", 1}}, 1},
      {"NTP 30 without at sign",
       {{"MID", "localid123 other"}, {"X-XP-NTP", "30"}}, {{"LOCALID123", 1}, {"OTHER", 1}}, 1},
      {"nothing behind the at sign", {{"MID", "abcd@"}}, {{"ABCD", 1}}, 0},
      {"no at sign", {{"MID", "abc def"}}, {{"ABC", 1}, {"DEF", 1}}, 0},
      {"empty local part with NTP 30", {{"MID", "@dom.de"}, {"X-XP-NTP", "30"}}, {}, 1},
      {"whole value has no length limit", {{"MID", "x@" + longDomain}},
       {{"MAIL." + std::string(40, 'A') + ".EXAMPLE.COM", 1}}, 0},
      {"short domain kept", {{"MID", "abc@de"}}, {{"DE", 1}}, 0},
  });
}

TEST(HeaderWords, TokenizedHeaders) {
  // Addresses stay whole words while names around them split; in the consonant case BRRRRRRRR is
  // dropped but the dotted A.BCDFGHJK survives.
  RunCases({
      {"subject splits at minus", {{"BET", "Gewinn-Spiel: heute!"}},
       {{"GEWINN", 1}, {"HEUTE", 1}, {"SPIEL", 1}}, 0},
      {"orig from", {{"X-Orig-From", "\"Hans Meier\" <hans.meier@web.de>"}},
       {{"HANS", 1}, {"HANS.MEIER@WEB.DE", 1}, {"MEIER", 1}}, 0},
      {"orig to", {{"X-Orig-To", "<abc@b.de>,cde@d.de"}}, {{"ABC@B.DE", 1}, {"CDE@D.DE", 1}}, 0},
      {"sender", {{"ABS", "user@box.de (Hans Meier)"}},
       {{"HANS", 1}, {"MEIER", 1}, {"USER@BOX.DE", 1}}, 0},
      {"return path", {{"U-Return-Path", "<bounce!x@y.com>"}}, {{"BOUNCE", 1}, {"X@Y.COM", 1}}, 0},
      {"posting host, name in any case",
       {{"u-nntp-posting-host", "p5089.dip.t-dialin.net [80.1.2.3]"}},
       {{"80.1.2.3", 1}, {"P5089.DIP.T-DIALIN.NET", 1}}, 0},
      {"dot spares a consonant run", {{"ABS", "a.bcdfghjk brrrrrrrr"}}, {{"A.BCDFGHJK", 1}}, 0},
      {"ignore list", {{"ABS", "+0100 /Muell hans"}}, {{"HANS", 1}}, 0},
  });
}

TEST(HeaderWords, WholeValueHeaders) {
  const std::string longValue(45, 'q');
  // OEM and KOP give the whole upper-cased value as one word, blanks included, so equal values in
  // both headers count 2.
  RunCases({
      {"organisation, short", {{"OEM", "x"}}, {{"X", 1}}, 0},
      {"organisation, long", {{"OEM", longValue}}, {{std::string(45, 'Q'), 1}}, 0},
      {"copy with blanks", {{"KOP", "Ein Verein e.V."}}, {{"EIN VEREIN E.V.", 1}}, 0},
      {"both equal", {{"OEM", "ab"}, {"KOP", "AB"}}, {{"AB", 2}}, 0},
  });
}

TEST(HeaderWords, ContentTypeNeverGivesTheBoundary) {
  // Only the exact lower-case tag boundary= removes its quoted value; without a closing quote the
  // rest of the value goes, and "Boundary" leaves the quotes as part of a word.
  RunCases({
      {"words around the boundary",
       {{"U-Content-Type", "multipart/mixed; boundary=\"----=_NextPart_000\"; charset=iso"}},
       {{"CHARSET", 1}, {"ISO", 1}, {"MULTIPART/MIXED", 1}}, 0},
      {"no boundary", {{"U-Content-Type", "text/plain; charset=utf-8"}},
       {{"CHARSET", 1}, {"TEXT/PLAIN", 1}, {"UTF-8", 1}}, 0},
      {"boundary only", {{"u-content-type", "boundary=\"abcdef\""}}, {}, 0},
      {"no closing quote", {{"U-Content-Type", "multipart/alternative; boundary=\"abcdef"}},
       {{"MULTIPART/ALTERNATIVE", 1}}, 0},
      {"tag is case-sensitive", {{"U-Content-Type", "Boundary=\"xyz\""}},
       {{"\"XYZ\"", 1}, {"BOUNDARY", 1}}, 0},
  });
}

TEST(HeaderWords, OnlyListedNamesCount) {
  // Name matching differs per header: here lower-case mid, Bet, oem and X-orig-from are all
  // skipped, while other tests accept x-xp-ntp, u-nntp-posting-host and u-content-type in lower
  // case.
  RunCases({
      {"short names are exact",
       {{"mid", "a@bcd.de"}, {"Bet", "hallo welt"}, {"oem", "xyz"}, {"X-orig-from", "abc"}},
       {}, 4},
      {"other headers are skipped",
       {{"EMP", "/BRETT/SPAM"}, {"EDA", "20240101120000W+1"}, {"BET", "hallo"}, {"LEN", "12"}},
       {{"HALLO", 1}}, 3},
      {"no headers", {}, {}, 0},
  });
}

TEST(HeaderWords, SubjectPrefixIsSkipped) {
  struct PrefixCase { const char* prefix; const char* subject; Words want; };
  const PrefixCase cases[] = {
      {"*SPAM* ", "*spam* billig kaufen", {{"BILLIG", 1}, {"KAUFEN", 1}}},
      {"*SPAM* ", "*SPAM*billig", {{"SPAM", 1}, {"BILLIG", 1}}},  // prefix incomplete
      {"*SPAM* ", "Re: *SPAM* billig", {{"BILLIG", 1}, {"SPAM", 1}}},
      {"[\x84rger] ", "[\x8ERGER] hallo", {{"HALLO", 1}}},
      {"", "*SPAM* billig", {{"BILLIG", 1}, {"SPAM", 1}}},
  };
  // Each prefix runs alone; want is sorted because the table lists words in subject order, which
  // shows that a prefix without its trailing blank, or behind "Re: ", is not removed.
  for (const PrefixCase& c : cases) {
    Words want = c.want;
    std::sort(want.begin(), want.end());
    RunCases({{c.subject, {{"BET", c.subject}}, want, 0}}, c.prefix);
  }
}

TEST(HeaderWords, ListIsClearedAndMergedIntoBody) {
  cXPMsg msg;
  SetHeaders(msg, {{"BET", "spam angebot"}, {"ABS", "spam@host.de"}});
  cWordList body, header;
  AddHeaderIgnoreWords(header);
  // STALE must vanish, showing that ExtractHeaderWords empties the list it is given.
  header.AddWord("STALE", 1);
  body.AddText("Spam, spam und Eier", kBodySeparators, kMinWordLen, kMaxWordLen);
  int32_t count = 0, skipped = 0;
  ExtractHeaderWords(msg, header, "", count, skipped);
  // The body holds SPAM 2, UND and EIER; the header adds SPAM, ANGEBOT and the address as a single
  // word, giving SPAM 3 and five distinct words, which matches the 5 returned.
  EXPECT_EQ(body.MergeFrom(header), 5);
  EXPECT_EQ(Walk(body), (Words{{"ANGEBOT", 1}, {"EIER", 1}, {"SPAM", 3}, {"SPAM@HOST.DE", 1},
                               {"UND", 1}}));
}
