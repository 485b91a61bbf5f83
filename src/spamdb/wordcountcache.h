// cWordCountCache remembers the good and bad counts of the words SpamTest
// looked up in one spam database, so that a word common to many messages
// of a run costs two indexed lookups only once.
//
// A cache is bound to one cSpamDB for its lifetime and, while it lives, is
// the one SpamTest consults for that database (at most one cache is active
// at a time; a newer one replaces an older one until it is destroyed).
// Remembered counts are dropped whenever the connection's change count
// moves (any INSERT, UPDATE or DELETE through it, such as a registration
// or the words reorganisation) and on Invalidate(), which the owner calls
// after changes the connection cannot see (another connection, a rollback).
// So the cache never changes a result.  The number of remembered words is
// bounded; when full, the cache starts over.
//
// Lookup failures are returned as the library's code with the error text,
// exactly as cSpamDB::FindWordCounts gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class cSpamDB;

class cWordCountCache {
 public:
  // Binds the cache to `db` and makes it the active cache of SpamTest.
  explicit cWordCountCache(cSpamDB& db, std::size_t maxWords = kDefaultMaxWords);
  ~cWordCountCache();
  cWordCountCache(const cWordCountCache&) = delete;
  cWordCountCache& operator=(const cWordCountCache&) = delete;

  static constexpr std::size_t kDefaultMaxWords = 1u << 18;

  // The active cache bound to `db`, or nullptr.
  static cWordCountCache* ActiveFor(const cSpamDB& db);

  // Drops every remembered count.
  void Invalidate();
  // Drops the remembered counts when the database changed since they were
  // read.  Called once per message before its lookups.
  void Sync();
  // Both counts of `word` (0 when not stored).  Returns 0 or the failing
  // lookup's code with `err` set; a failed word is not remembered.
  int Find(const char* word, int32_t& good, int32_t& bad, std::string& err);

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

  cSpamDB& m_db;
  std::size_t m_maxWords;
  int64_t m_changes = -1;  // the connection's change count the counts belong to
  std::unordered_map<std::string, Counts, Hash, std::equal_to<>> m_counts;
};

// Drops the remembered counts of `db`'s active cache, if there is one.
// The message loop calls this after every registration.
void InvalidateWordCounts(const cSpamDB& db);
