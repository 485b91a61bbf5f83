#include "spamdb/maint.h"

// Placeholders until the maintenance module lands.
bool DbWordsReorg(cSpamDB&, int32_t, uint32_t, uint32_t& g, uint32_t& b) { g = b = 0; return true; }
int DbStatus(cSpamDB&, DbCounts&) { return 0; }
bool DbPreRead(const char*) { return false; }
bool DumpDB(const Parms& parms) { return false; }
