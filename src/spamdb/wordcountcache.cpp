/*
 * Counts of looked-up words live in the cache constructed last, which the store reaches through
 * ActiveFor; Sync empties it whenever the connection's total change count moves, and
 * InvalidateWordCounts lets writers empty it at once.
 */
#include "spamdb/wordcountcache.h"

#include <sqlite3.h>

#include "spamdb/spamdb.h"

namespace {
cWordCountCache* g_active = nullptr;
}  // namespace

cWordCountCache::cWordCountCache(cSpamDB& db, std::size_t maxWords)
    : m_db(db), m_maxWords(maxWords > 0 ? maxWords : 1) {
  g_active = this;
}

cWordCountCache::~cWordCountCache() {
  if (g_active == this) g_active = nullptr;
}

cWordCountCache* cWordCountCache::ActiveFor(const cSpamDB& db) {
  return g_active && &g_active->m_db == &db ? g_active : nullptr;
}

void cWordCountCache::Invalidate() {
  m_counts.clear();
  m_changes = -1;
}

void cWordCountCache::Sync() {
  sqlite3* handle = m_db.Handle();
  int64_t changes = handle ? static_cast<int64_t>(sqlite3_total_changes(handle)) : -1;
  // No handle (-1) always empties the map; after Invalidate, the next real total differs from -1
  // and becomes the new base.
  if (changes != m_changes || changes < 0) {
    m_counts.clear();
    m_changes = changes;
  }
}

int cWordCountCache::Find(const char* word, int32_t& good, int32_t& bad, std::string& err) {
  auto it = m_counts.find(std::string_view(word));
  if (it != m_counts.end()) {
    good = it->second.good;
    bad = it->second.bad;
    return 0;
  }
  int rc = m_db.FindWordCounts(word, good, bad, err);
  if (rc != 0) return rc;
  // A full map starts over: with a limit of 2 holding two words, a third lookup leaves only the
  // third.
  if (m_counts.size() >= m_maxWords) m_counts.clear();
  m_counts.emplace(word, Counts{good, bad});
  return 0;
}

void InvalidateWordCounts(const cSpamDB& db) {
  if (cWordCountCache* cache = cWordCountCache::ActiveFor(db)) cache->Invalidate();
}
