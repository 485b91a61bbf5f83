// The run of one buffer as the message loop and its steps see it: one
// context object handed down instead of long parameter lists, and the
// state of the message under way.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/cfile.h"
#include "zconnect/snapshot.h"

class cSpamDB;
class cVSKPufSort;
class cWordList;
class cXPMsg;
struct DbCounts;
struct Parms;
struct RunStatistics;

// The files of one buffer.  Owns each open file; each is closed when the
// holder goes, on every way out of the buffer.
struct cBufferFiles {
  cFile in;        // the buffer, read
  cFile result;    // the temporary result buffer (filter mode)
  cFile sorted;    // the sorted result buffer (-e)
  cFile spamFile;  // the spam file (-s), appended
  cFile dupeFile;  // the duplicate file (DUPEFILE), appended
};

// Everything the work on one buffer uses.  Owns nothing: the buffer run
// (ProcessBuffers) owns the run-wide objects — parameters, store, message,
// word lists, spam separation file, sorter, statistics, counts, temporary
// directory, interrupt flag — and ProcessBuffer the buffer's files; the
// context borrows them for the one buffer and must not outlive them.  The
// SQL trace is not here: the run hands it to the store when it opens it.
struct cRunContext {
  const Parms& parms;
  cSpamDB& db;
  cXPMsg& msg;
  cWordList& bodyWords;
  cWordList& headerWords;
  cBufferFiles& files;
  cFile& spamSepFile;      // used only when open
  cVSKPufSort* sorter;     // null unless the result buffer is sorted
  RunStatistics& st;
  const DbCounts& counts;  // the database counts of test mode
  const char* today;       // the day stamp stored with registered words
  const std::string& tmpDir;
  // Set by an interrupt; polled before each message.  The process flag
  // CtrlCFlag in a run, a flag of their own in tests.
  const std::atomic<int32_t>& interrupt;
  const char* bufName;
  bool firstBuffer;

  bool Interrupted() const { return interrupt.load() != 0; }
};

// What the message loop has found out about the message under way.  A
// plain value reused for every message; the loop resets what it decides
// anew.
struct cMsgState {
  HeaderSnapshot snap;
  bool isMail = false;
  bool whitelisted = false;
  bool dupeChecked = false;  // the duplicate test ran
  bool isDupe = false;       // a news duplicate, removed from the buffer
  bool isSpam = false;
  bool written = false;      // went to the result buffer
  std::string fingerprint;   // of the duplicate test, for StoreDupe
};
