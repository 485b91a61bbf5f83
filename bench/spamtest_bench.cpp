// Messages per second of the spam test against a database of 120,000
// words, with and without the word-count cache.  One iteration is one run
// over 3,000 messages of 150 words each (a fresh cache per run), so the
// cached figure includes filling the cache.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_BENCH=ON
//   cmake --build build-bench --target spamtest_bench -j2
//   ./build-bench/bench/spamtest_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classify/spamtest.h"
#include "config/parms.h"
#include "spamdb/spamdb.h"
#include "words/wordlist.h"
#include "zconnect/snapshot.h"

namespace {

constexpr int kStoredWords = 120000;
constexpr int kMessages = 3000;
constexpr int kWordsPerMessage = 150;

std::string WordName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "W%06d", i);
  return name;
}

// The database and the messages, built once for all benchmarks.
struct Corpus {
  std::string dir;
  cSpamDB db;
  DbCounts counts;
  std::vector<std::unique_ptr<cWordList>> messages;

  Corpus() {
    char tmpl[] = "/tmp/veska_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    std::string file = dir + "/spam.db";
    std::string err;
    if (db.Open(file.c_str(), 20000, err, nullptr, nullptr) != 0 || db.OpenVMs(err) != 0) {
      std::fprintf(stderr, "database: %s\n", err.c_str());
      std::abort();
    }
    FillWords();
    counts.GoodWords = kStoredWords;
    counts.BadWords = kStoredWords;
    counts.GoodMsgs = 5000;
    counts.BadMsgs = 5000;
    MakeMessages();
  }
  ~Corpus() {
    db.Close();
    std::string file = dir + "/spam.db";
    std::remove(file.c_str());
    std::remove(dir.c_str());
  }

  // Every word with a random count on each side, stored the way a
  // registration stores them.
  void FillWords() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> count(0, 60);
    std::string err;
    cTransaction tx(db);
    tx.Begin(false, err);
    cWordList good, bad;
    auto store = [&] {
      RegOutcome out;
      db.InsertMsg(good, RegRequest{REG_GOOD, "20240101", false, 0}, out, err);
      db.InsertMsg(bad, RegRequest{REG_BAD, "20240101", false, 0}, out, err);
      good.Clear();
      bad.Clear();
    };
    for (int i = 0; i < kStoredWords; ++i) {
      std::string w = WordName(i);
      good.AddWord(w.c_str(), 1 + count(rng));
      bad.AddWord(w.c_str(), 1 + count(rng));
      if (good.size() == 1000) store();
    }
    store();
    tx.Commit(err);
  }

  // Word frequencies fall off like natural text: a few words are in
  // almost every message, most are rare; some words are not stored.
  void MakeMessages() {
    std::mt19937 rng(7);
    std::vector<double> weights(kStoredWords + kStoredWords / 10);
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / (1.0 + static_cast<double>(i));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    for (int m = 0; m < kMessages; ++m) {
      auto list = std::make_unique<cWordList>();
      while (list->size() < kWordsPerMessage) list->AddWord(WordName(pick(rng)).c_str(), 1);
      messages.push_back(std::move(list));
    }
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

void RunMessages(benchmark::State& state, Corpus& c) {
  HeaderSnapshot snap;
  for (auto& words : c.messages) {
    double spamicity = 0;
    if (!SpamTest(c.db, *words, snap, c.counts, TRC_TSTNOTRACE, spamicity)) {
      state.SkipWithError("SpamTest failed");
      return;
    }
    benchmark::DoNotOptimize(spamicity);
  }
}

void BM_SpamTestUncached(benchmark::State& state) {
  Corpus& c = TheCorpus();
  c.db.SetCachedWordsLimit(0);
  for (auto _ : state) RunMessages(state, c);
  c.db.SetCachedWordsLimit(cSpamDB::kDefaultCachedWords);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SpamTestUncached)->Unit(benchmark::kMillisecond);

void BM_SpamTestCached(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    c.db.ForgetWordCounts();
    RunMessages(state, c);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SpamTestCached)->Unit(benchmark::kMillisecond);

}  // namespace
