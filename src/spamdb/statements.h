// The twelve prepared statements of one buffer, internal to the store.
// Each holder owns its statement and finalises it when reset or destroyed;
// OpenVMs fills them in the order of kVMs, CloseVMs empties them in that
// order.
#pragma once

#include <memory>

#include "spamdb/spamdb.h"
#include "spamdb/sqlitedb.h"

struct cSpamDB::Statements {
  using Slot = std::unique_ptr<cSQLiteVM> Statements::*;
  // One statement: its SQL and the member that holds it.
  struct Def {
    const char* sql;
    Slot slot;
  };
  static constexpr int kCount = 12;
  // The statements in the order OpenVMs prepares them.
  static const Def kDefs[kCount];

  std::unique_ptr<cSQLiteVM> goodLookup, badLookup, goodCount, badCount, dupeCheck;
  std::unique_ptr<cSQLiteVM> goodUpdate, badUpdate, goodInsert, badInsert;
  std::unique_ptr<cSQLiteVM> goodDelete, badDelete, dupeInsert;
};
