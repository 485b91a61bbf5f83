// The two word lists of a run, as the buffer run builds them: the body list
// and the header list, each with its ignore words.  Shared by the fuzz
// targets that extract words.
#pragma once

#include "words/ignorewords.h"
#include "words/wordlist.h"

struct ListPair {
  cWordList body;
  cWordList header;
  ListPair() {
    AddBodyIgnoreWords(body);
    AddHeaderIgnoreWords(header);
  }
};
