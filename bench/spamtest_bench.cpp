// Messages per second of the spam test against a database of 120,000
// words, with and without the word-count cache.  One iteration is one run
// over 3,000 messages of 150 words each (a fresh cache per run), so the
// cached figure includes filling the cache.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_BENCH=ON
//   cmake --build build-bench --target spamtest_bench -j2
//   ./build-bench/bench/spamtest_bench

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "classify/spamtest.h"
#include "spamdb/wordcountcache.h"
#include "words/wordlist.h"
#include "config/parms.h"
#include "spamdb/spamdb.h"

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

  void FillWords() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> count(0, 60);
    char* e = nullptr;
    db.BeginWork(&e);
    sqlite3_stmt* good = nullptr;
    sqlite3_stmt* bad = nullptr;
    sqlite3_prepare_v2(db.Handle(), "INSERT INTO goodwords VALUES(?, ?, '20240101')", -1, &good,
                       nullptr);
    sqlite3_prepare_v2(db.Handle(), "INSERT INTO badwords VALUES(?, ?, '20240101')", -1, &bad,
                       nullptr);
    for (int i = 0; i < kStoredWords; ++i) {
      std::string w = WordName(i);
      for (sqlite3_stmt* st : {good, bad}) {
        sqlite3_bind_text(st, 1, w.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 1 + count(rng));
        sqlite3_step(st);
        sqlite3_reset(st);
      }
    }
    sqlite3_finalize(good);
    sqlite3_finalize(bad);
    db.CommitWork(&e);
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
  for (auto _ : state) RunMessages(state, c);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SpamTestUncached)->Unit(benchmark::kMillisecond);

void BM_SpamTestCached(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    cWordCountCache cache(c.db);
    RunMessages(state, c);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_SpamTestCached)->Unit(benchmark::kMillisecond);

}  // namespace
