// Header words: picks the header lines that carry useful words and
// tokenizes each with its own separator set.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/upcase.h"
#include "words/wordlist.h"
#include "zconnect/xpmsg.h"

namespace {

// The kind picks how a header value is tokenized; kOther lines add no words and are only counted
// as skipped.
enum class HeaderKind {
  kOther,
  kMid,
  kSubject,
  kOrigFrom,
  kOrigTo,
  kWhole,  // OEM, KOP: the whole value is one word
  kAbs,
  kReturnPath,
  kContentType,
  kPostingHost,
};

// Each kind splits its value at its own characters; '@' is not among them for the address headers,
// so an address stays one word.
constexpr char kOrigFromSeps[] = " \"()<>";
constexpr char kOrigToSeps[] = " \"<>,";
constexpr char kAbsSeps[] = " ()";
constexpr char kReturnPathSeps[] = " !<>";
constexpr char kContentTypeSeps[] = "; =";
constexpr char kPostingHostSeps[] = " []()";
constexpr char kMidSeps[] = " @";
// Found case-sensitively and with its opening quote; an unquoted boundary=value is not recognised
// and is tokenized with the rest.
constexpr char kBoundaryTag[] = "boundary=\"";

HeaderKind Classify(const char* name) {
  // The short ZConnect names are matched exactly, the mail gateway
  // headers without regard to case.
  struct Exact { const char* name; HeaderKind kind; };
  static const Exact kExact[] = {
      {"MID", HeaderKind::kMid},          {"BET", HeaderKind::kSubject},
      {"X-Orig-From", HeaderKind::kOrigFrom}, {"X-Orig-To", HeaderKind::kOrigTo},
      {"OEM", HeaderKind::kWhole},        {"KOP", HeaderKind::kWhole},
      {"ABS", HeaderKind::kAbs},          {"U-Return-Path", HeaderKind::kReturnPath},
  };
  // The exact names are tried first; only a name none of them matches reaches the two gateway
  // comparisons, and anything else is kOther.
  for (const Exact& e : kExact)
    if (std::strcmp(name, e.name) == 0) return e.kind;
  if (HeaderNameEquals(name, "U-Content-Type")) return HeaderKind::kContentType;
  if (HeaderNameEquals(name, "U-NNTP-Posting-Host")) return HeaderKind::kPostingHost;
  return HeaderKind::kOther;
}

// Compares byte by byte after Upper437; a value shorter than the prefix fails at its NUL, and an
// empty prefix matches any value.
bool StartsWithNoCase437(const char* value, const char* prefix) {
  for (; *prefix != '\0'; ++value, ++prefix) {
    if (*value == '\0') return false;
    if (Upper437(static_cast<unsigned char>(*value)) !=
        Upper437(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

// Tokenizes only the first len bytes, for a piece that ends at a delimiter rather than at a NUL.
void AddPart(cWordList& list, const char* begin, std::size_t len, const char* seps) {
  list.AddTextPart(begin, len, seps, kMinWordLen, kMaxWordLen);
}

// Message-id: normally the domain is the telling part.  With the gateway
// mark X-XP-NTP 30 the local part is taken instead.
void AddMessageId(const cXPMsg& msg, cWordList& list, const char* value) {
  const char* at = std::strchr(value, '@');
  const HeaderLine* ntp = msg.FindHeader("X-XP-NTP");
  // atoi reads only the leading number, so "30" and "30 x" both count; a missing header or any
  // other number takes the domain branch.
  const bool ntp30 = ntp != nullptr && std::atoi(ntp->value.c_str()) == 30;
  if (ntp30) {
    if (at != nullptr)
      AddPart(list, value, static_cast<std::size_t>(at - value), nullptr);
    else
      list.AddText(value, kMidSeps, kMinWordLen, kMaxWordLen);
  } else if (at != nullptr && at[1] != '\0') {
    list.AddText(at + 1, nullptr, kMinWordLen, kMaxWordLen);
  } else {
    list.AddText(value, kMidSeps, kMinWordLen, kMaxWordLen);
  }
}

// Content type: the words around a quoted boundary, never the boundary.
void AddContentType(cWordList& list, const char* value) {
  const char* tag = std::strstr(value, kBoundaryTag);
  if (tag == nullptr) {
    list.AddText(value, kContentTypeSeps, kMinWordLen, kMaxWordLen);
    return;
  }
  // The text before the tag is tokenized on its own, so nothing of the boundary joins its words.
  if (tag > value) AddPart(list, value, static_cast<std::size_t>(tag - value), kContentTypeSeps);
  // A missing closing quote, or nothing after it, drops the rest of the value; with
  // boundary="xyz"; charset=a, only the text before the tag and "; charset=a" give words.
  const char* close = std::strchr(tag + sizeof kBoundaryTag - 1, '"');
  if (close != nullptr && close[1] != '\0')
    list.AddText(close + 1, kContentTypeSeps, kMinWordLen, kMaxWordLen);
}

}  // namespace

bool ExtractHeaderWords(const cXPMsg& msg, cWordList& list, const char* betpraefix,
                        int32_t& headerCount, int32_t& skippedCount) {
  // The outputs are reset first, so the counts cover this message only; a null prefix becomes
  // empty, which turns off subject stripping.
  list.Clear();
  headerCount = 0;
  skippedCount = 0;
  if (betpraefix == nullptr) betpraefix = "";

  const char* name = nullptr;
  const char* value = nullptr;
  cHeaderCursor cursor(msg);
  for (bool ok = cursor.First(name, value); ok; ok = cursor.Next(name, value)) {
    // Every line counts here and kOther lines also in skippedCount, so the difference is the
    // number of lines tokenized.
    ++headerCount;
    switch (Classify(name)) {
      case HeaderKind::kMid:
        AddMessageId(msg, list, value);
        break;
      case HeaderKind::kSubject:
        // Only one leading prefix is removed: with the prefix "Re: ", a subject "Re: Re: x" keeps
        // its second "Re:" for the tokenizer.
        if (*betpraefix != '\0' && StartsWithNoCase437(value, betpraefix))
          value += std::strlen(betpraefix);
        list.AddText(value, kSubjectSeparators, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kOrigFrom:
        list.AddText(value, kOrigFromSeps, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kOrigTo:
        list.AddText(value, kOrigToSeps, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kWhole:
        list.AddText(value, nullptr, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kAbs:
        list.AddText(value, kAbsSeps, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kReturnPath:
        list.AddText(value, kReturnPathSeps, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kContentType:
        AddContentType(list, value);
        break;
      case HeaderKind::kPostingHost:
        list.AddText(value, kPostingHostSeps, kMinWordLen, kMaxWordLen);
        break;
      case HeaderKind::kOther:
        ++skippedCount;
        break;
    }
  }
  return true;
}

void ExtractMessageWords(const cXPMsg& msg, cWordList& bodyWords, cWordList& headerWords,
                         const char* betpraefix, int32_t& headerCount, int32_t& skippedCount) {
  const HeaderLine* boundary = msg.FindHeader("X-XP-Boundary");
  // The boundary, or an empty one without X-XP-Boundary, is set before the body is added; the
  // header words are then merged in, so bodyWords ends with both lists.
  bodyWords.SetBoundary(boundary ? boundary->value.c_str() : "");
  bodyWords.AddText(msg.Body(), kBodySeparators, kMinWordLen, kMaxWordLen);
  ExtractHeaderWords(msg, headerWords, betpraefix, headerCount, skippedCount);
  bodyWords.MergeFrom(headerWords);
}
