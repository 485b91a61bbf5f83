// Reading a word list back in tests.  Needs the words library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "words/wordlist.h"

namespace testutil {

// Every word of `list` with its count, in the order the list hands them out.
inline std::vector<std::pair<std::string, int32_t>> Walk(cWordList& list) {
  std::vector<std::pair<std::string, int32_t>> out;
  const char* text = nullptr;
  int32_t count = 0;
  for (bool ok = list.First(text, count); ok; ok = list.Next(text, count))
    out.emplace_back(text, count);
  return out;
}

}  // namespace testutil
