// The buffer run: ProcessBuffers and its steps, ProcessBuffer and its
// steps.
#include "run/process.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/cfile.h"
#include "base/log.h"
#include "base/sqltrace.h"
#include "base/tmpbuf.h"
#include "classify/spamtest.h"
#include "platform/platform.h"
#include "report/reportmail.h"
#include "report/statistics.h"
#include "run/handlemsg.h"
#include "run/pufsort.h"
#include "run/runcontext.h"
#include "spamdb/spamdb.h"
#include "words/ignorewords.h"
#include "words/wordlist.h"
#include "zconnect/xpmsg.h"

namespace {

constexpr uint32_t kVacuumThreshold = 1000;

// Stream buffer sizes of the files of one buffer.
constexpr int kInputBufSize = 4096;
constexpr int kSpamFileBufSize = 4096;
constexpr int kTmpBufSize = 2048;
constexpr int kDupeFileBufSize = 2048;
constexpr int kSpamSepBufSize = 2048;

// Finalises the buffer's prepared statements on every way out of the
// buffer, after the commit or rollback.
class cVMCloser {
 public:
  explicit cVMCloser(cSpamDB& db) : m_db(db) {}
  ~cVMCloser() { m_db.CloseVMs(); }
  cVMCloser(const cVMCloser&) = delete;
  cVMCloser& operator=(const cVMCloser&) = delete;

 private:
  cSpamDB& m_db;
};

// Opens a buffer for reading into `holder`.  Only a regular file is a
// buffer; the check before the run already refused anything else, and this
// one holds when the name was changed since (the open never waits on a
// pipe).  False after a message on stderr.
bool OpenInputBuffer(const char* name, cFile& holder) {
  bool notRegular = false;
  FILE* f = plat::OpenRegularForReading(name, notRegular);
  if (!f) {
    if (notRegular) {
      LogPrintf(stderr, "\tDer Puffer <%s> ist keine regulaere Datei\n", name);
    } else {
      ReportCrtError();
      std::fprintf(stderr, "Fehler beim Oeffnen der Datei %s\n", name);
      std::fflush(stderr);
    }
    return false;
  }
  holder.Adopt(f, name);
  std::setvbuf(f, nullptr, _IOFBF, kInputBufSize);
  return true;
}

// Reserves a temporary buffer name in `tmpDir` and opens it for writing
// into `holder`.  False after "GetTmpFilename() failed for <dir>".
bool OpenTmpOutFile(const std::string& tmpDir, cFile& holder) {
  std::string name;
  if (GetTmpFilename(tmpDir, name)) {
    if (holder.Reopen(name.c_str(), "wb", false, kTmpBufSize) == 0) {
      LogPrintf(nullptr, "OpenTmpOutFile: <%s>\n", name.c_str());
      return true;
    }
    plat::Remove(name.c_str());  // the empty file we reserved
  }
  LogPrintf(stderr, "GetTmpFilename() failed for <%s>\n", tmpDir.c_str());
  return false;
}

// Writes what `holder` has buffered to disk.  False after a message when
// that failed (a full disk shows here at the latest).
bool SyncToDisk(cFile& holder) {
  if (plat::SyncStream(holder.Stream()) == 0) return true;
  int e = errno;
  LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(e));
  LogPrintf(stderr, "Fehler beim Schreiben der Datei %s\n", holder.Name());
  return false;
}

// Writes a finished temporary buffer to disk and closes it; `name`
// receives its file name.  A buffer whose last bytes could not be written
// must not take the place of the input, so any failure gives false.
bool FinishTmpFile(cFile& holder, std::string& name) {
  name = holder.Name();
  if (!SyncToDisk(holder)) {
    holder.Close();
    return false;
  }
  return holder.Close() == 0;
}

// Messages taken out of a buffer (spam diverted with -w, duplicates) live
// only in their side files once the buffer is replaced, so those files
// must be on disk first.
bool SyncSideFiles(cFile& spamSepFile, cFile& dupeFile) {
  return (!spamSepFile.IsOpen() || SyncToDisk(spamSepFile)) &&
         (!dupeFile.IsOpen() || SyncToDisk(dupeFile));
}

// The result buffer of one tested buffer is complete: sort it when asked,
// then put it in the place of the input buffer.
bool ReplaceInput(cRunContext& run) {
  std::string resultName;
  if (!FinishTmpFile(run.files.result, resultName)) return false;
  if (run.parms.flags & ARG_SORTPUFFER) {
    if (!run.sorter || !OpenTmpOutFile(run.tmpDir, run.files.sorted)) return false;
    if (!CreateSortedTmpBuffer(run.msg, resultName.c_str(), run.files.sorted, *run.sorter))
      return false;
    std::string sortedName;
    if (!FinishTmpFile(run.files.sorted, sortedName)) return false;
    if (!ReplaceBuffer(resultName.c_str(), sortedName.c_str())) return false;
  }
  return ReplaceBuffer(run.bufName, resultName.c_str());
}

// What the run over the buffers owns.  Declared so that they are released
// in the reverse order: the message first, then the sorter (its table is
// dropped while the store is open), the spam separation file, the store,
// the SQL trace and the word lists last.
struct cRunState {
  cRunState(const Parms& p, const char* day, const std::atomic<int32_t>& flag)
      : parms(p), today(day), interrupt(flag) {}

  const Parms& parms;
  const char* today;
  const std::atomic<int32_t>& interrupt;
  cWordList bodyWords, headerWords;
  cSqlTrace trace;
  cSpamDB db;
  cFile spamSepFile;
  std::unique_ptr<cVSKPufSort> sorter;
  DbCounts counts;
  RunStatistics st;
  std::string tmpDir;
  std::unique_ptr<cXPMsg> msg;

  // The context of the buffer `bufName` with its files.
  cRunContext ForBuffer(const char* bufName, bool firstBuffer, cBufferFiles& files) {
    return cRunContext{parms,       db,       *msg,  bodyWords, headerWords, files,
                       spamSepFile, sorter.get(), st, counts,   today,       tmpDir,
                       interrupt,   bufName,  firstBuffer};
  }
};

// The buffer's statements, side files and, on the first buffer of a test
// run, the duplicate-table reorganisation.  False after the failing step's
// message.
bool PrepareBuffer(cRunContext& run) {
  const Parms& parms = run.parms;
  std::string err;
  if (run.db.OpenVMs(err) != 0) {
    LogPrintf(stderr, "OpenVMs failed: %s\n", err.c_str());
    return false;
  }
  if (!parms.spamfile.empty())
    run.files.spamFile.Reopen(parms.spamfile.c_str(), "ab", false, kSpamFileBufSize);
  if (parms.FilterMode() && !OpenTmpOutFile(run.tmpDir, run.files.result)) return false;
  if (run.firstBuffer && parms.TestMode() && parms.dupereorg > 0) {
    uint32_t deleted = 0;
    bool reorgOk = DupeTabReorg(run.db, parms.dupereorg, deleted);
    run.st.DupeTabRecsDel = static_cast<int32_t>(deleted);
    if (!reorgOk) return false;
  }
  if (!parms.dupefile.empty() &&
      run.files.dupeFile.Reopen(parms.dupefile.c_str(), "ab", false, kDupeFileBufSize) != 0)
    LogPrintf(stderr, "DupeFile %s konnte nicht geoeffnet werden. Ignoriert\n",
              parms.dupefile.c_str());
  return true;
}

// After the loop of a filtered buffer: the result takes the buffer's place,
// unless nothing was read (`msgsRead` 0): an empty buffer stays as it is,
// and a file holding only end-of-file marks is not emptied.
bool FinishFilteredBuffer(cRunContext& run, int32_t msgsRead) {
  if (msgsRead == 0) {
    std::string resultName = run.files.result.Name();
    run.files.result.Close();
    plat::Remove(resultName.c_str());
    LogPrintf(nullptr, "Puffer <%s> ohne Nachrichten bleibt unveraendert\n", run.bufName);
    return true;
  }
  return SyncSideFiles(run.spamSepFile, run.files.dupeFile) && ReplaceInput(run);
}

// Everything of one buffer between BeginWork and the commit: the side
// files, the message loop and the replacement of the buffer file.  False
// after the failing step's messages; the caller rolls back.
bool WorkOnBuffer(cRunContext& run) {
  if (!PrepareBuffer(run)) return false;
  const int32_t msgsBefore = run.st.MsgsAll;
  if (HandleMsg(run) != 0) return false;
  run.files.in.Close();
  if (!run.parms.FilterMode()) return true;
  return FinishFilteredBuffer(run, run.st.MsgsAll - msgsBefore);
}

// Whether the transaction of a buffer may write to the database.  Such a
// buffer takes the write lock when it begins and so waits for another
// writing run; a buffer that only reads begins plainly and neither waits
// for nor blocks a writer.
bool BufferMayWrite(const Parms& parms, bool firstBuffer) {
  if (!(parms.flags & ARG_TEST)) return true;    // registration and autolearn
  if (parms.flags & ARG_DUPECHECK) return true;  // stores news fingerprints
  return firstBuffer && parms.dupereorg > 0;     // reorganises the duplicate table
}

// Ends the buffer's open transaction without its changes.
void RollBackBuffer(cTransaction& tx) {
  LogPrintf(stderr, "Rolling Back last 'Puffer'\n");
  std::string err;
  if (tx.RollBack(err) != 0) LogPrintf(stderr, "RollBack failed:%s\n", err.c_str());
}

// One buffer in one transaction.  True when it was committed.
bool ProcessBuffer(cRunState& state, const char* bufName, bool firstBuffer) {
  // Declared before the transaction and the statement closer, so the files
  // are closed after the statements are finalised.
  cBufferFiles files;
  if (!OpenInputBuffer(bufName, files.in)) return false;

  cTransaction tx(state.db);
  std::string err;
  if (tx.Begin(BufferMayWrite(state.parms, firstBuffer), err) != 0) {
    LogPrintf(stderr, "BeginWork failed: %s\n", err.c_str());
    return false;
  }
  cVMCloser vmCloser(state.db);
  cRunContext run = state.ForBuffer(bufName, firstBuffer, files);

  bool ok = false;
  try {
    ok = WorkOnBuffer(run);
  } catch (const std::bad_alloc&) {
    // Out of memory anywhere in the buffer's work ends it like a read
    // error: the buffer file was not touched yet, its work is rolled back.
    LogPrintf(stderr, "Nicht genug Speicher fuer den Puffer <%s>\n", bufName);
  }
  if (!ok) {
    RollBackBuffer(tx);
    return false;
  }

  int64_t t0 = plat::ClockMs();
  if (tx.Commit(err) != 0) {
    LogPrintf(stderr, "CommitWork failed:%s\n", err.c_str());
    // A commit that found the file still locked keeps the transaction open.
    if (tx.IsOpen()) RollBackBuffer(tx);
    return false;
  }
  LogPrintf(nullptr, "Time for Commit: %d hsec (RecsChanged: %d)\n",
            static_cast<int>(plat::HsecSince(t0)), state.db.Changes());
  LogSeparator(nullptr);
  return true;
}

// The files the run writes besides the buffers, with the name each goes by
// in a message.  A buffer must be none of them: the result of -w would
// empty it before it is read, -s would append to the file being read.
struct SideFile {
  const char* what;
  std::string name;
};

std::vector<SideFile> SideFiles(const Parms& parms) {
  std::vector<SideFile> files = {
      {"Spamdatenbank", parms.dbname},
      {"Spamdatei", parms.spamfile},
      {"Spam-Ausgabedatei", parms.spamsepfile},
      {"Dupedatei", parms.dupefile},
      {"Sql-Protokolldatei", parms.sqltracefile},
  };
  if (g_LogFile.IsOpen()) files.push_back({"Protokolldatei", g_LogFile.Name()});
  return files;
}

// Checks every buffer name before anything is opened, so that a mistyped
// name ends the run before the database or any buffer is touched.  Only a
// regular file that is none of the run's other files is a buffer.  Reports
// each bad name; true when all are usable.
bool CheckBufferNames(const Parms& parms, int argc, char** argv, int firstBuffer) {
  const std::vector<SideFile> sideFiles = SideFiles(parms);
  bool ok = true;
  for (int i = firstBuffer; i < argc; ++i) {
    plat::FileStatus st;
    if (!plat::Stat(argv[i], st)) {
      int err = errno;
      LogPrintf(stderr, "Der Puffer <%s> existiert nicht\n", argv[i]);
      LogPrintf(stderr, "\tFehler: %s\n", plat::ErrorText(err));
      ok = false;
      continue;
    }
    if (st.isDir) {
      LogPrintf(stderr, "\tDer Puffername <%s> ist ein Verzeichnis\n", argv[i]);
      ok = false;
      continue;
    }
    if (!st.isRegular) {
      LogPrintf(stderr, "\tDer Puffer <%s> ist keine regulaere Datei\n", argv[i]);
      ok = false;
      continue;
    }
    for (const SideFile& f : sideFiles) {
      if (!f.name.empty() && plat::SameFile(argv[i], f.name.c_str())) {
        LogPrintf(stderr, "\tDer Puffer <%s> ist zugleich die %s <%s>\n", argv[i], f.what,
                  f.name.c_str());
        ok = false;
      }
    }
  }
  return ok;
}

// The line that announces a buffer: name, ordinal, size and date.
void AnnounceBuffer(const char* name, int ordinal, int total) {
  plat::FileStatus fs;
  if (!plat::Stat(name, fs)) {
    int e = errno;
    LogPrintf(stderr, "Status der Datei:<%s> konnte nicht ermittelt werden\n", name);
    LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(e));
    return;
  }
  struct tm lt = {};
  plat::LocalTime(fs.mtime, lt);
  LogPrintf(stderr, "%s  %4d/%d   %7d KB    %02d.%02d.%04d\n", name, ordinal, total,
            static_cast<int>(fs.size / 1024), lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900);
}

// The run's message object, the pre-read, the SQL trace and the store.
// False after the failing step's message; an unusable database file is
// left untouched.
bool OpenStore(cRunState& state) {
  const Parms& parms = state.parms;
  state.msg.reset(new (std::nothrow) cXPMsg);
  if (!state.msg) {
    LogPrintf(stderr, "new cXPMsg failed\n");
    return false;
  }
  const int32_t pages = DbCachePages(parms);
  if (parms.dbpreread) DbPreRead(parms.dbname.c_str());
  if (!parms.sqltracefile.empty()) state.trace.Open(parms.sqltracefile.c_str());

  std::string err;
  state.db.SetBusyTimeout(DbBusyTimeout(parms));
  if (state.db.Open(parms.dbname.c_str(), pages, err,
                    state.trace.IsOpen() ? cSqlTrace::Callback : nullptr, &state.trace) != 0)
    return false;
  LogPrintf(nullptr, "SQLite-Version: %s\n", cSpamDB::LibraryVersion());
  return true;
}

// With -w: the spam separation file, rewritten for the run.
bool OpenSpamSepFile(cRunState& state) {
  const std::string& name = state.parms.spamsepfile;
  return name.empty() || state.spamSepFile.Reopen(name.c_str(), "wb", false, kSpamSepBufSize) == 0;
}

// In test and autolearn mode: the word reorganisation, the database counts
// and the warning about a database too small to find spam.
bool PrepareTest(cRunState& state) {
  const Parms& parms = state.parms;
  if (!parms.TestMode()) return true;
  if (parms.wordsreorg > 0) {
    uint32_t good = 0, bad = 0;
    if (!DbWordsReorg(state.db, parms.wordsreorg, kVacuumThreshold, good, bad)) return false;
  }
  if (DbStatus(state.db, state.counts) != 0) return false;
  if (state.counts.GoodWords < kMinTableWords || state.counts.BadWords < kMinTableWords) {
    LogSeparator(nullptr);
    LogPrintf(stdout, "WARNUNG: die Spamdatenbank enthaelt zu wenig Eintragungen.\n");
    LogPrintf(stdout,
              "Die Anzahl 'guter' und/oder die Anzahl 'schlechter' Woerter ist zu gering.\n");
    LogPrintf(stdout, "KEINE Msg wird als Spam erkannt werden!\n\n");
    LogSeparator(nullptr);
  }
  return true;
}

// With -e: the sorter and its table.
bool CreateSorter(cRunState& state) {
  const Parms& parms = state.parms;
  if (!(parms.flags & ARG_SORTPUFFER)) return true;
  state.sorter = std::make_unique<cVSKPufSort>();
  static const std::vector<std::string> kNoHeaders;
  return state.sorter->Init(state.db, parms.PufferSort ? parms.PufferSort->headers : kNoHeaders);
}

// Every buffer in its own transaction, stopping at the first that fails or
// at an interrupt.
bool RunBuffers(cRunState& state, int argc, char** argv, int firstBuffer) {
  const int total = argc - firstBuffer;
  for (int i = firstBuffer; i < argc; ++i) {
    if (state.interrupt.load() != 0) {
      std::fprintf(stderr, "\nCtrl+C: EXIT!\n");
      std::fflush(stderr);
      return false;
    }
    AnnounceBuffer(argv[i], i - firstBuffer + 1, total);
    if (!ProcessBuffer(state, argv[i], i == firstBuffer)) return false;
    if (state.sorter && !state.sorter->Clear()) return false;
  }
  return true;
}

// After the last buffer: the report message, the statistics and the time.
void FinishRun(cRunState& state, int argc, char** argv, int firstBuffer, int64_t startClock) {
  const Parms& parms = state.parms;
  state.st.WordsIgnoredHeader = state.headerWords.IgnoreHits();
  state.st.WordsIgnoredMsg = state.bodyWords.IgnoreHits();
  if ((parms.flags & ARG_OVERWRITE) && !parms.logbrett.empty() && argc > firstBuffer)
    WriteReportMail(parms, argv[argc - 1], state.counts, state.st);
  PrintStatistics(state.st);
  LogPrintf(stdout, "Zeit Gesamt (sec): %ld\n",
            static_cast<long>((plat::ClockMs() - startClock) / 1000));
}

}  // namespace

bool ProcessBuffers(const Parms& DestParms, int argc, char** argv, int firstBuffer,
                    const char* today, const std::atomic<int32_t>& interrupt) {
  if (!CheckBufferNames(DestParms, argc, argv, firstBuffer)) return false;

  cRunState state(DestParms, today, interrupt);
  GetTempDir(state.tmpDir);
  const int64_t startClock = plat::ClockMs();

  if (!OpenStore(state) || !OpenSpamSepFile(state) || !PrepareTest(state) ||
      !CreateSorter(state))
    return false;
  AddBodyIgnoreWords(state.bodyWords);
  AddHeaderIgnoreWords(state.headerWords);
  if (!RunBuffers(state, argc, argv, firstBuffer)) return false;
  FinishRun(state, argc, argv, firstBuffer, startClock);
  return true;
}
