// The ignore lists of a run: words that stand in nearly every message and
// tell nothing about it.  The one place these lists are spelled; the
// buffer run, the tests and the tools load them from here.
#pragma once

class cWordList;

// Adds the body words to ignore ("DODORE") to `list` and sorts its ignore
// list.
void AddBodyIgnoreWords(cWordList& list);

// Adds the header words to ignore ("+0000", "+0100", "/MUELL") to `list`
// and sorts its ignore list.
void AddHeaderIgnoreWords(cWordList& list);
