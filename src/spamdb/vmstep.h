// One run of a prepared statement of the store (bind -> step -> reset)
// with the error texts its caller reports.  Internal to the store: the
// word lookups, the word writes and the duplicate-table statements all run
// this way and differ only in their texts.
#pragma once

#include <sqlite3.h>

#include <string>

#include "spamdb/sqlitedb.h"

// The error-text prefixes of one statement: one per bound parameter, then
// the step and the reset.
struct StepTexts {
  const char* bind[3];
  const char* step;
  const char* reset;
};

// The texts of the word lookups and of the word writes (insert, update,
// delete).
inline const StepTexts kLookupTexts = {
    {"Fehler bei VM->BindParm(): "}, "Fehler bei VM->NextRec(): ", "Fehler bei VM->Reset(): "};
inline const StepTexts kActionTexts = {
    {"Fehler bei VM->BindParm(1): ", "Fehler bei VM->BindParm(2): ", "Fehler bei VM->BindParm(3): "},
    "Fehler bei VM->NextRec(): ",
    "Fehler bei VM->Reset(): "};

// Binds parms[0..n) (n <= 3) to the parameters 1..n of `vm`, steps once,
// hands a row (when there is one) to `onRow` and resets the statement.  The
// texts are bound without a copy: they stay valid for the whole call.  A
// row or the end is success.  On failure `err` gets the prefix followed by
// the library's text for the code (bind, step) or its error text (reset)
// and the code is returned; a bind or step failure leaves the statement
// un-reset.  A missing statement fails with SQLITE_MISUSE under the first
// bind prefix.
template <typename OnRow>
int StepOnce(cSQLiteVM* vm, const char* const* parms, int n, const StepTexts& texts,
             OnRow onRow, std::string& err) {
  if (!vm) {
    err = std::string(texts.bind[0]) + sqlite3_errstr(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  for (int i = 0; i < n; ++i) {
    int rc = vm->BindParmNoCopy(i + 1, parms[i]);
    if (rc != SQLITE_OK) {
      err = std::string(texts.bind[i]) + sqlite3_errstr(rc);
      return rc;
    }
  }
  int rc = vm->NextRec();
  if (rc == SQLITE_ROW) {
    onRow(*vm);
  } else if (rc != SQLITE_DONE) {
    err = std::string(texts.step) + sqlite3_errstr(rc);
    return rc;
  }
  std::string e;
  rc = vm->Reset(e);
  if (rc != SQLITE_OK) err = texts.reset + e;
  return rc;
}

// StepOnce for a statement whose rows are not read (inserts, updates,
// deletes).
inline int StepOnce(cSQLiteVM* vm, const char* const* parms, int n, const StepTexts& texts,
                    std::string& err) {
  return StepOnce(vm, parms, n, texts, [](const cSQLiteVM&) {}, err);
}
