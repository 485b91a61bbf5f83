// One import: a dump of all tables into the spam database, in one write
// transaction.
#pragma once

#include <cstdio>

#include "import/importargs.h"

// What RunImport writes besides its messages.
struct ImportOutput {
  // Progress lines "<n> Zeilen geladen" (console only), after every
  // `progressEvery` rows; nullptr or 0 for none.
  FILE* progress = stdout;
  long progressEvery = 10000;
};

// Loads args.dumpFile into args.dbName.  The dump file is checked before
// the database is opened, so a wrong name creates no database.  The
// database is opened through the store (missing tables, counter and
// version rows are added as at every open), the write lock taken, and
// without args.merge a database that already holds data is refused before
// anything is written.  The dump is then read and loaded in the same
// transaction, committed only when all of it loaded; any fault rolls it
// back.  Writes its messages (errors to stderr and the log, the summary to
// stdout and the log); true when committed.
bool RunImport(const ImportArgs& args, const ImportOutput& output = ImportOutput());
