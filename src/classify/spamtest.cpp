#include "classify/spamtest.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/upcase.h"
#include "config/parms.h"
#include "spamdb/spamdb.h"
#include "words/wordlist.h"
#include "zconnect/snapshot.h"

namespace {

// A word seen fewer times than this in all registered messages is rare.
constexpr double kRareWordCount = 5.0;
constexpr double kRareWordProb = 0.4;
// Good occurrences weigh double, which makes false positives less likely.
constexpr double kGoodWeight = 2.0;
constexpr double kFreqCap = 1.0;
constexpr double kProbMin = 0.01;
constexpr double kProbMax = 0.99;
constexpr double kNeutral = 0.5;
// The number of most telling words that are combined.
constexpr size_t kCombinedWords = 15;

// One word of the message with its counts and probability.  `word` points
// into the word list, which outlives the call.
struct WordProb {
  const char* word;
  double dev;
  double prob;
  int32_t gwc;
  int32_t bwc;
};

// The share of `count` in `msgs` messages, capped at 1.0; no messages of a
// class means the word is as frequent there as it can be.  A negative
// counter (deregistrations without the checksum check) divides like any
// other.
double Frequency(double count, int32_t msgs) {
  if (msgs == 0) return kFreqCap;
  return std::min(kFreqCap, count / msgs);
}

double WordProbability(int32_t g, int32_t b, const DbCounts& counts) {
  if (static_cast<double>(b) + g < kRareWordCount) return kRareWordProb;
  double bfreq = Frequency(b, counts.BadMsgs);
  double gfreq = Frequency(kGoodWeight * g, counts.GoodMsgs);
  // A vanishing sum gives an infinite quotient, which the clamps catch;
  // 0 / 0 would need g = b = 0, which is a rare word above.
  double prob = bfreq / (gfreq + bfreq);
  if (std::isnan(prob)) return kNeutral;
  if (prob < kProbMin) {
    prob = kProbMin;
  } else if (prob > kProbMax) {
    prob = kProbMax;
  }
  return prob;
}

// Largest distance from 0.5 first; equal distances by the word, later
// words (case-insensitively) first.
bool MoreTelling(const WordProb& a, const WordProb& b) {
  if (a.dev != b.dev) return a.dev > b.dev;
  return CompareNoCase437(a.word, b.word) > 0;
}

bool ShouldTrace(uint32_t stflags, double spamicity) {
  if (!LogStream() || stflags == TRC_TSTNOTRACE) return false;
  if (stflags & TRC_TSTALLMSG) return true;
  return spamicity > kSpamThreshold;
}

void WriteTrace(const cWordList& words, const HeaderSnapshot& snap, const std::vector<WordProb>& recs,
                size_t n, double spamicity) {
  LogSeparator(nullptr);
  LogPrintf(nullptr, "SpamTest\n");
  LogPrintf(nullptr, "Anz. Worte: %d (BuzzWords: %u), MsgSize: %u\n", words.size(),
            words.BuzzWords(), snap.size);
  LogHeaderTrace(snap);
  for (size_t i = 0; i < n; ++i) {
    const WordProb& r = recs[i];
    LogPrintf(nullptr, "%-30s, dev: %.3f,prob: %.3f,gwc: %5d,bwc: %5d\n", r.word, r.dev, r.prob,
              r.gwc, r.bwc);
  }
  LogPrintf(nullptr, "spamicity: %f\n", spamicity);
  LogSeparator(nullptr);
}

}  // namespace

bool SpamTest(cSpamDB& db, const cWordList& words, const HeaderSnapshot& snap,
              const DbCounts& counts, uint32_t stflags, double& spamicity) {
  if (words.size() == 0 || counts.GoodWords < kMinTableWords ||
      counts.BadWords < kMinTableWords || (counts.GoodMsgs < 1 && counts.BadMsgs < 1)) {
    spamicity = kNeutral;
    return true;
  }

  // The words in any order: the most telling ones are chosen below by a
  // total order (words are unique), so the list need not be sorted first.
  // All counts are looked up in one call, which lets the store fetch ahead.
  std::vector<const char*> texts;
  texts.reserve(static_cast<size_t>(words.size()));
  words.ForEachUnordered([&](const char* word, int32_t) {
    texts.push_back(word);
    return true;
  });
  std::vector<int32_t> good(texts.size());
  std::vector<int32_t> bad(texts.size());
  std::string err;
  if (db.LookupWordCounts(texts.data(), texts.size(), good.data(), bad.data(), err) != 0) {
    LogPrintf(stderr, "Fehler oDB.Find..(): %s\n", err.c_str());
    return false;
  }
  std::vector<WordProb> recs;
  recs.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const double prob = WordProbability(good[i], bad[i], counts);
    recs.push_back(WordProb{texts[i], std::fabs(prob - kNeutral), prob, good[i], bad[i]});
  }

  // Only the most telling words count; the order among the rest does not
  // matter (words are unique, so the first n are the same either way).
  size_t n = std::min(kCombinedWords, recs.size());
  std::partial_sort(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(n), recs.end(),
                    MoreTelling);
  double p = 1.0;
  double q = 1.0;
  for (size_t i = 0; i < n; ++i) {
    p *= recs[i].prob;
    q *= 1.0 - recs[i].prob;
  }
  spamicity = p / (p + q);

  if (ShouldTrace(stflags, spamicity)) WriteTrace(words, snap, recs, n, spamicity);
  return true;
}
