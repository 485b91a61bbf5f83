// Filling a store with word counts in tests.  Needs the store and the
// words library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spamdb/spamdb.h"
#include "words/wordlist.h"

namespace testutil {

// A word with the counts the store is to hold for it.
struct StoredWord {
  std::string word;
  int32_t good;
  int32_t bad;
};

// Stores each word's good and bad count (0 stores no row) with the day
// stamp 20240101, as registrations without the checksum check do: one per
// class that gets words, which also moves that class's message counter.
// Needs the store's statements (OpenVMs).  "" on success, else the text of
// the failure.
inline std::string StoreWordCounts(cSpamDB& db, const std::vector<StoredWord>& words) {
  for (bool good : {true, false}) {
    cWordList list;
    for (const StoredWord& w : words) {
      const int32_t n = good ? w.good : w.bad;
      if (n > 0) list.AddWord(w.word.c_str(), n);
    }
    if (list.size() == 0) continue;
    RegOutcome out;
    std::string err;
    if (db.InsertMsg(list, RegRequest{good ? REG_GOOD : REG_BAD, "20240101", false, 0}, out,
                     err) != 0)
      return err;
  }
  return "";
}

}  // namespace testutil
