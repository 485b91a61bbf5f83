/*
 * Appends fixed body or header words to a list's ignore list, then sorts it so its binary search
 * works.
 */
#include "words/ignorewords.h"

#include "words/wordlist.h"

namespace {

// Sorting after each batch keeps the ignore list ordered even when both helpers fill the same
// list.
void AddAll(cWordList& list, std::initializer_list<const char*> words) {
  for (const char* w : words) list.AddIgnoreWord(w);
  list.SortIgnoreList();
}

}  // namespace

void AddBodyIgnoreWords(cWordList& list) { AddAll(list, {"DODORE"}); }

void AddHeaderIgnoreWords(cWordList& list) { AddAll(list, {"+0000", "+0100", "/MUELL"}); }
