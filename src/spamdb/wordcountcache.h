// cWordCountCache, internal to the store: the good and bad counts of the
// words the store looked up, keyed by the word's text.  A plain memory of
// values; the store decides when it is filled and when it forgets (see
// cSpamDB).  The number of remembered words is bounded: when full, the
// cache starts over.  Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class cWordCountCache {
 public:
  // Remembers at most `maxWords` words; 0 remembers nothing.
  explicit cWordCountCache(std::size_t maxWords) : m_maxWords(maxWords) {}

  // True with both counts when `word` is remembered.
  bool Find(std::string_view word, int32_t& good, int32_t& bad) const {
    if (m_counts.empty()) return false;
    auto it = m_counts.find(word);
    if (it == m_counts.end()) return false;
    good = it->second.good;
    bad = it->second.bad;
    return true;
  }
  void Remember(std::string_view word, int32_t good, int32_t bad) {
    if (m_maxWords == 0) return;
    if (m_counts.size() >= m_maxWords) m_counts.clear();
    m_counts.emplace(word, Counts{good, bad});
  }
  void Forget() {
    // clear() also wipes the whole bucket array, which stays as large as
    // the most words ever remembered; an empty cache has nothing to drop.
    if (!m_counts.empty()) m_counts.clear();
  }
  std::size_t size() const { return m_counts.size(); }

 private:
  struct Counts {
    int32_t good;
    int32_t bad;
  };
  // Lookup by string_view without building a std::string per word.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::size_t m_maxWords;
  std::unordered_map<std::string, Counts, Hash, std::equal_to<>> m_counts;
};
