// Drives the message loop over a whole buffer: the input (behind one
// option byte) is written to a scratch buffer file, and HandleMsg runs over
// it once in a test mode and three times in a registration mode, against a
// small database in memory that is trained once per process from the
// example buffers.  Every pass runs in a transaction that is rolled back,
// so each input meets the same database.
//
// The option byte (first input byte):
//   bit 0  autolearn (-a) instead of test (-t); the test pass always has -u
//   bit 1  -n   news are tested and registered too
//   bit 2  -f   news duplicates are removed
//   bit 3  -e   the result buffer is sorted (EMP:BET:EDA)
//   bit 4  -w   spam goes to a separation file
//   bit 5  -k   registration without consistency check
//   bit 6  the registration passes use the bad class instead of the good
//   bit 7  traces (-y2 -z1) and a whitelist
//
// Checks beyond the sanitizers:
// - a buffer that the reader takes whole is filtered and registered
//   without failure;
// and when a pass has read its buffer to the end:
// - the result buffer, the spam separation file and the duplicate file
//   read back cleanly, with as many messages as the counters say;
// - the sorted buffer holds the messages of the result buffer, ordered by
//   the sort keys and, among equal keys, in their original order;
// - registering the buffer a second time changes no word, and removing it
//   again restores the counts of its class (with the consistency check).
// Run with -close_fd_mask=3: the loop reports to the console.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cfile.h"
#include "base/log.h"
#include "config/parms.h"
#include "report/statistics.h"
#include "run/handlemsg.h"
#include "run/pufsort.h"
#include "run/runcontext.h"
#include "spamdb/spamdb.h"
#include "words/ignorewords.h"
#include "words/wordlist.h"
#include "zconnect/xpmsg.h"
#include "word_lists.h"

#ifndef VESKA_EXAMPLES_DIR
#error "VESKA_EXAMPLES_DIR must name the directory of the example buffers"
#endif

namespace {

constexpr const char* kToday = "20050401";
const std::vector<std::string> kSortHeaders = {"EMP", "BET", "EDA"};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "msgloop_fuzz: %s\n", what);
  std::abort();
}


// The scratch files of one input.  The directory is one on tmpfs when
// there is one, made per process; $VESKA_FUZZ_SCRATCH names a directory to
// use instead.  A directory made here exists only while an input runs,
// since libFuzzer may end the process without exit handlers.
struct Paths {
  std::string dir, input, result, sorted, spamFile, dupeFile, spamSep;
  bool own = false;

  Paths() {
    if (const char* d = std::getenv("VESKA_FUZZ_SCRATCH"); d && *d) {
      dir = d;
    } else {
      for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(base) + "/msgloop_fuzz_XXXXXX";
        if (mkdtemp(tmpl.data())) {
          dir = tmpl;
          own = true;
          break;
        }
      }
      if (!own) Fail("no scratch directory");
    }
    input = dir + "/input.zer";
    result = dir + "/result.tmp";
    sorted = dir + "/sorted.tmp";
    spamFile = dir + "/spam.zer";
    dupeFile = dir + "/dupes.zer";
    spamSep = dir + "/spamsep.zer";
  }
  void Enter() const {
    if (own && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Fail("scratch directory");
  }
  void Leave() const {
    for (const std::string* p : {&input, &result, &sorted, &spamFile, &dupeFile, &spamSep})
      std::remove(p->c_str());
    if (own) rmdir(dir.c_str());
  }
};

int32_t Count(cSpamDB& db, int (cSpamDB::*query)(int32_t&, std::string&)) {
  int32_t n = 0;
  std::string err;
  if ((db.*query)(n, err) != 0) Fail("count query failed");
  return n;
}

// The class counts the registration checks compare.
struct ClassCounts {
  int32_t msgs = 0, words = 0;
  bool operator==(const ClassCounts&) const = default;
};
ClassCounts CountsOf(cSpamDB& db, bool bad) {
  return bad ? ClassCounts{Count(db, &cSpamDB::CntBadMsgs), Count(db, &cSpamDB::CntBadWords)}
             : ClassCounts{Count(db, &cSpamDB::CntGoodMsgs), Count(db, &cSpamDB::CntGoodWords)};
}

// One message as read back from an output file, with its sort keys.
struct ReadBackMsg {
  std::string raw;
  std::array<std::optional<std::string>, 3> keys;
};

// Reads every message of `path`; false unless the file ends cleanly.
bool ReadBack(const std::string& path, std::vector<ReadBackMsg>& msgs) {
  msgs.clear();
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  if (bytes.empty()) return true;
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!in) Fail("fmemopen");
  static FILE* sink = std::fopen("/dev/null", "w");
  cXPMsg msg;
  int rc;
  while ((rc = msg.ReadMsg(in, sink)) == RC_OK) {
    ReadBackMsg m;
    m.raw = bytes.substr(msg.OfsStart(), msg.OfsEnde() - msg.OfsStart());
    for (size_t i = 0; i < kSortHeaders.size(); ++i)
      if (const HeaderLine* h = msg.FindHeader(kSortHeaders[i].c_str()))
        m.keys[i] = cVSKPufSort::SortKey(kSortHeaders[i], h->value);
    msgs.push_back(std::move(m));
  }
  std::fclose(in);
  return rc == RC_EOF;
}

// The database's order of the sort columns: NULL first, texts bytewise,
// a proper prefix first.
bool KeysBefore(const ReadBackMsg& a, const ReadBackMsg& b) {
  for (size_t i = 0; i < a.keys.size(); ++i) {
    const auto& x = a.keys[i];
    const auto& y = b.keys[i];
    if (x == y) continue;
    if (!x) return true;
    if (!y) return false;
    return *x < *y;  // std::string compares bytes as unsigned char
  }
  return false;
}

// What the reader makes of the input buffer as a whole.
struct InputShape {
  bool readable = false;  // every message reads, up to a clean end
};

InputShape ShapeOf(const std::string& path) {
  InputShape shape;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) Fail("scratch buffer");
  static FILE* sink = std::fopen("/dev/null", "w");
  cXPMsg msg;
  int rc;
  while ((rc = msg.ReadMsg(in, sink)) == RC_OK) {
  }
  shape.readable = rc == RC_EOF;
  std::fclose(in);
  return shape;
}

// The database and what every input shares, made once per process.
class World {
 public:
  World() {
    // Traces and the reader's reports go to a log that is thrown away, so
    // the code that formats them runs as well.
    if (g_LogFile.Reopen("/dev/null", "a", true, 0) != 0) Fail("log");
    std::string err;
    if (db.Open(":memory:", 2000, err, nullptr, nullptr) != 0) Fail("database open");
    Train(VESKA_EXAMPLES_DIR "/good.zer", ARG_REGGOOD);
    Train(VESKA_EXAMPLES_DIR "/bad.zer", ARG_REGBAD);
    if (DbStatus(db, counts) != 0) Fail("DbStatus");
    good = CountsOf(db, false);
    bad = CountsOf(db, true);
    if (!sorter.Init(db, kSortHeaders)) Fail("sorter");
    paths.Leave();
  }

  // One buffer in one transaction: the loop, and for the test pass the
  // sorted copy.  The transaction is left open for the caller.  The
  // message and the word lists serve all passes of an input, as they serve
  // all buffers of a run.
  int Pass(const Parms& p, RunStatistics& st, const std::string& input, cXPMsg& msg,
           ListPair& lists) {
    cBufferFiles files;
    cFile spamSep;
    if (files.in.Reopen(input.c_str(), "rb", true, 4096) != 0) Fail("input");
    const bool test = p.TestMode();
    if (test && files.result.Reopen(paths.result.c_str(), "wb", true, 2048) != 0) Fail("result");
    if (files.spamFile.Reopen(paths.spamFile.c_str(), "wb", true, 4096) != 0) Fail("spam file");
    if (files.dupeFile.Reopen(paths.dupeFile.c_str(), "wb", true, 2048) != 0) Fail("dupe file");
    if (!p.spamsepfile.empty() && spamSep.Reopen(paths.spamSep.c_str(), "wb", true, 2048) != 0)
      Fail("spam separation file");
    cVSKPufSort* sort = (p.flags & ARG_SORTPUFFER) ? &sorter : nullptr;
    cRunContext run{p,       db,     msg,    lists.body, lists.header, files,     spamSep,
                    sort,    st,     counts, kToday,     paths.dir,    interrupt, input.c_str(),
                    false};
    int rc = HandleMsg(run);
    if (files.result.Close() != 0 || spamSep.Close() != 0 || files.dupeFile.Close() != 0)
      Fail("close");
    if (rc == 0 && sort) {
      if (files.sorted.Reopen(paths.sorted.c_str(), "wb", true, 2048) != 0) Fail("sorted");
      if (!CreateSortedTmpBuffer(msg, paths.result.c_str(), files.sorted, *sort)) rc = 1;
      if (files.sorted.Close() != 0) Fail("close");
    }
    return rc;
  }

  void Begin() {
    tx = std::make_unique<cTransaction>(db);
    std::string err;
    if (tx->Begin(false, err) != 0) Fail("BeginWork");
    if (db.OpenVMs(err) != 0) Fail("OpenVMs");
  }

  // Undoes the transaction and checks that the trained state is back.
  void RollBack() {
    std::string err;
    if (tx->RollBack(err) != 0) Fail("RollBack");
    db.CloseVMs();
    if (!sorter.Clear()) Fail("sorter clear");
    if (!(CountsOf(db, false) == good) || !(CountsOf(db, true) == bad))
      Fail("rollback left changes");
  }

  Paths paths;
  const std::atomic<int32_t> interrupt{0};  // never set
  cSpamDB db;
  std::unique_ptr<cTransaction> tx;  // of the pass under way
  DbCounts counts;
  ClassCounts good, bad;
  cVSKPufSort sorter;

 private:
  void Train(const char* buffer, uint32_t mode) {
    Parms p;
    p.flags = mode | ARG_HANDLENEWS;
    p.stflags = TRC_TSTNOTRACE;
    p.wtflags = TRC_REGNOTRACE;
    RunStatistics st;
    cXPMsg msg;
    ListPair lists;
    Begin();
    if (Pass(p, st, buffer, msg, lists) != 0) Fail("training buffer unreadable");
    std::string err;
    if (tx->Commit(err) != 0) Fail("CommitWork");
    db.CloseVMs();
  }
};

World& TheWorld() {
  static World* world = new World;  // never destroyed: libFuzzer may end anywhere
  return *world;
}

Parms BaseParms(uint8_t opt) {
  Parms p;
  p.betpraefix = "*** SPAM *** ";
  if (opt & 0x02) p.flags |= ARG_HANDLENEWS;
  if (opt & 0x80) {
    p.stflags = TRC_TSTALLMSG;
    p.wtflags = TRC_REGWORDS;
    p.whitelist = {{"BET", "TREFFEN"}, {"MSG", "NULLMODEM"}, {"X-ORIG-TO", "*"}};
  } else {
    p.stflags = TRC_TSTNOTRACE;
    p.wtflags = TRC_REGNOTRACE;
  }
  return p;
}

void TestPass(World& w, uint8_t opt, const InputShape& shape, cXPMsg& msg, ListPair& lists) {
  Parms p = BaseParms(opt);
  p.flags |= ((opt & 0x01) ? ARG_AUTOREGBAD : ARG_TEST) | ARG_OVERWRITE;
  if (opt & 0x04) p.flags |= ARG_DUPECHECK;
  if (opt & 0x08) p.flags |= ARG_SORTPUFFER;
  if (opt & 0x10) p.spamsepfile = w.paths.spamSep;
  RunStatistics st;
  w.Begin();
  const int rc = w.Pass(p, st, w.paths.input, msg, lists);
  w.RollBack();
  // A buffer the reader takes whole is always filtered.
  if (shape.readable && rc != 0) Fail("a readable buffer was not filtered");
  if (rc != 0) return;

  std::vector<ReadBackMsg> result, side;
  if (!ReadBack(w.paths.result, result)) Fail("result buffer does not read back");
  const int32_t diverted = p.spamsepfile.empty() ? 0 : st.SpamMsgs;
  if (static_cast<int32_t>(result.size()) != st.MsgsAll - st.DupesDeleted - diverted)
    Fail("result buffer count");
  if (!ReadBack(w.paths.dupeFile, side) || static_cast<int32_t>(side.size()) != st.DupesDeleted)
    Fail("duplicate file");
  if (!p.spamsepfile.empty() &&
      (!ReadBack(w.paths.spamSep, side) || static_cast<int32_t>(side.size()) != st.SpamMsgs))
    Fail("spam separation file");

  if (p.flags & ARG_SORTPUFFER) {
    std::vector<ReadBackMsg> sorted;
    if (!ReadBack(w.paths.sorted, sorted)) Fail("sorted buffer does not read back");
    std::stable_sort(result.begin(), result.end(), KeysBefore);
    if (sorted.size() != result.size()) Fail("sorted buffer count");
    for (size_t i = 0; i < sorted.size(); ++i)
      if (sorted[i].raw != result[i].raw) Fail("sorted buffer order");
  }
}

void RegisterPasses(World& w, uint8_t opt, const InputShape& shape, cXPMsg& msg,
                    ListPair& lists) {
  const bool bad = (opt & 0x40) != 0;
  Parms reg = BaseParms(opt);
  if (opt & 0x20) reg.flags |= ARG_NOCONSIST;
  Parms dereg = reg;
  reg.flags |= bad ? ARG_REGBAD : ARG_REGGOOD;
  dereg.flags |= bad ? ARG_DEREGBAD : ARG_DEREGGOOD;

  RunStatistics first, again, removed;
  w.Begin();
  const ClassCounts before = CountsOf(w.db, bad);
  const bool ok = w.Pass(reg, first, w.paths.input, msg, lists) == 0 &&
                  w.Pass(reg, again, w.paths.input, msg, lists) == 0 &&
                  w.Pass(dereg, removed, w.paths.input, msg, lists) == 0;
  const ClassCounts after = CountsOf(w.db, bad);
  w.RollBack();
  if (shape.readable && !ok) Fail("a readable buffer was not registered");
  if (!ok || (opt & 0x20)) return;

  const int32_t registered = again.MailsAll + ((opt & 0x02) ? again.NewsAll : 0);
  if (again.WordsUpd != 0 || again.WordsNewOrDel != 0 || again.MsgsIgnoredCons != registered)
    Fail("second registration changed the database");
  // Messages registered before this input are removed by the last pass
  // without having been added by the first.
  if (first.MsgsIgnoredCons == 0 && !(after == before))
    Fail("removal did not restore the class counts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  World& w = TheWorld();
  const uint8_t opt = data[0];
  w.paths.Enter();
  FILE* f = std::fopen(w.paths.input.c_str(), "wb");
  if (!f) Fail("scratch buffer");
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) Fail("scratch write");
  if (std::fclose(f) != 0) Fail("scratch close");

  const InputShape shape = ShapeOf(w.paths.input);
  cXPMsg msg;
  ListPair lists;
  TestPass(w, opt, shape, msg, lists);
  RegisterPasses(w, opt, shape, msg, lists);
  w.paths.Leave();
  return 0;
}
