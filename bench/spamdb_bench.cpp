// Word store throughput: registering messages (one lookup and one write per
// word) and looking words up for the spamicity test (two lookups per word),
// on a database that already holds 100,000 good and 100,000 bad words.
// Each benchmark iteration is one buffer: one transaction, statements
// prepared once, 50 messages of 200 words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "words/wordlist.h"
#include "spamdb/spamdb.h"

namespace {

constexpr int kStoredWords = 100000;
constexpr int kMsgsPerBuffer = 50;
constexpr int kWordsPerMsg = 200;

std::string WordText(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "WORT%07d", i);
  return buf;
}

// A database file filled with kStoredWords words on each side, removed at
// the end of the benchmark.
class BenchDb {
 public:
  BenchDb() {
    char tmpl[] = "/tmp/veska_bench_XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_path = m_dir + "/spam.db";
    std::string err;
    std::fflush(stdout);
    if (db.Open(m_path.c_str(), 2000, err, nullptr, nullptr) != 0) std::abort();
    cTransaction tx(db);
    tx.Begin(false, err);
    db.OpenVMs(err);
    cWordList list;
    for (int i = 0; i < kStoredWords; ++i) {
      list.AddWord(WordText(i).c_str(), 1 + i % 7);
      if (list.size() == 1000) Store(list);
    }
    db.CloseVMs();
    tx.Commit(err);
  }
  ~BenchDb() {
    db.Close();
    std::filesystem::remove_all(m_dir);
  }
  cSpamDB db;

 private:
  void Store(cWordList& list) {
    RegOutcome out;
    std::string err;
    db.InsertMsg(list, RegRequest{REG_GOOD, "20240101", false, 0}, out, err);
    db.InsertMsg(list, RegRequest{REG_BAD, "20240101", false, 0}, out, err);
    list.Clear();
  }
  std::string m_dir;
  std::string m_path;
};

// Messages drawn from a vocabulary a little larger than the stored words,
// so most words are updated and some are new.
std::vector<std::vector<std::string>> MakeMessages(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, kStoredWords + kStoredWords / 10);
  std::vector<std::vector<std::string>> msgs(kMsgsPerBuffer);
  for (auto& m : msgs)
    for (int i = 0; i < kWordsPerMsg; ++i) m.push_back(WordText(pick(rng)));
  return msgs;
}

void BM_RegisterWords(benchmark::State& state) {
  BenchDb b;
  auto msgs = MakeMessages(1);
  std::vector<cWordList> lists(msgs.size());
  for (size_t i = 0; i < msgs.size(); ++i)
    for (const auto& w : msgs[i]) lists[i].AddWord(w.c_str(), 1);
  int64_t words = 0;
  uint32_t crc = 1;
  for (auto _ : state) {
    std::string err;
    cTransaction tx(b.db);
    tx.Begin(false, err);
    b.db.OpenVMs(err);
    for (auto& list : lists) {
      RegOutcome out;
      // With the check, as a real run: undo as bad, register as good.
      b.db.InsertMsg(list, RegRequest{DEREG_BAD, "20240315", true, crc}, out, err);
      if (b.db.InsertMsg(list, RegRequest{REG_GOOD, "20240315", true, crc}, out, err) != 0)
        state.SkipWithError(err.c_str());
      ++crc;
      words += list.size();
    }
    b.db.CloseVMs();
    tx.Commit(err);
  }
  state.SetItemsProcessed(words);
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RegisterWords)->Unit(benchmark::kMillisecond);

void BM_LookupWords(benchmark::State& state) {
  BenchDb b;
  auto msgs = MakeMessages(2);
  int64_t words = 0;
  for (auto _ : state) {
    std::string err;
    cTransaction tx(b.db);
    tx.Begin(false, err);
    b.db.OpenVMs(err);
    for (const auto& m : msgs) {
      for (const auto& w : m) {
        int32_t g = 0, bad = 0;
        b.db.FindGoodWord(w.c_str(), g, err);
        b.db.FindBadWord(w.c_str(), bad, err);
        benchmark::DoNotOptimize(g + bad);
      }
      words += static_cast<int64_t>(m.size());
    }
    b.db.CloseVMs();
    tx.Commit(err);
  }
  state.SetItemsProcessed(words);
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LookupWords)->Unit(benchmark::kMillisecond);

}  // namespace
