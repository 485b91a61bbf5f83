#include "spamdb/maint.h"

// Placeholder until the maintenance module lands.
bool DumpDB(const Parms& parms) { return false; }
