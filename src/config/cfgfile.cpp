#include "config/cfgfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/upcase.h"
#include "platform/platform.h"
#include "base/cfile.h"
#include "base/log.h"
#include "config/args.h"

namespace {

// ---------------------------------------------------------------------------
// Reading lines

// Reads the configuration file line by line.  Owns the open stream (through
// cFile, closed with the reader).  A line is at most kCfgMaxLineLen bytes
// plus its line end; CR LF counts as one line end, as a text-mode read on
// the system the files come from would see it.  Line() stays valid until
// the next call of Next().
class cCfgReader {
 public:
  enum Result { kLine, kEof, kBadLine, kLongLine, kReadError };

  // Opens the file for reading; writes "Open failed" and the system's error
  // text on failure.  A directory counts as unopenable.
  bool Open(const char* name) {
    plat::FileStatus st;
    int err = 0;
    if (plat::Stat(name, st) && st.isDir) {
      err = EISDIR;
    } else if (!m_file.Open(name, "r", true, 2048)) {
      err = errno;
    }
    if (err == 0) return true;
    LogPrintf(stderr, "readcfgfile. Open failed for <%s>\n", name);
    LogPrintf(stderr, "Fehler: %s\n", plat::ErrorText(err));
    return false;
  }

  // Reads the next line into Line() without its line end.  kBadLine: the
  // line holds a NUL byte; kLongLine: no line end within the limit or
  // before the end of the file; kReadError: ErrNo() tells why.
  Result Next() {
    m_line.clear();
    ++m_lineNo;
    FILE* f = m_file.Stream();
    bool nul = false;
    for (;;) {
      int c = std::getc(f);
      if (c == '\r') {
        int d = std::getc(f);
        if (d == '\n') break;
        if (d != EOF) std::ungetc(d, f);
      } else if (c == '\n') {
        break;
      } else if (c == EOF) {
        if (std::ferror(f)) {
          m_errno = errno;
          return kReadError;
        }
        if (m_line.empty()) {
          --m_lineNo;  // no line was there
          return kEof;
        }
        return nul ? kBadLine : kLongLine;
      }
      if (c == '\0') nul = true;
      m_line.push_back(static_cast<char>(c));
      if (m_line.size() > static_cast<size_t>(kCfgMaxLineLen)) return nul ? kBadLine : kLongLine;
    }
    return nul ? kBadLine : kLine;
  }

  const char* Line() const { return m_line.c_str(); }
  long LineNo() const { return m_lineNo; }
  int ErrNo() const { return m_errno; }

 private:
  cFile m_file;
  std::string m_line;
  long m_lineNo = 0;
  int m_errno = 0;
};

enum class Step { kLine, kEnd, kFailed };

// Next line with the checks both passes share; writes the messages of a
// failed check.
Step NextLine(cCfgReader& rd) {
  switch (rd.Next()) {
    case cCfgReader::kLine:
      return Step::kLine;
    case cCfgReader::kEof:
      return Step::kEnd;
    case cCfgReader::kBadLine:
      LogPrintf(stderr, "Fehlerhafte Zeile in der Konfigurationsdatei. ZeilenNr. %ld\n", rd.LineNo());
      break;
    case cCfgReader::kLongLine:
      LogPrintf(stderr, "Zu lange Zeile in der Konfigurationsdatei. ZeilenNr. %ld\n", rd.LineNo());
      break;
    case cCfgReader::kReadError:
      LogPrintf(stderr, "readcfgfile. read failed: %s\n", plat::ErrorText(rd.ErrNo()));
      LogPrintf(stderr, "LineNr. %ld\n", rd.LineNo());
      break;
  }
  LogPrintf(stderr, "Read ConfigFile failed\n");
  return Step::kFailed;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Key names and boolean words are compared with ASCII letters taken
// without regard to case.
bool EqualNoCase(const char* a, const char* b) { return CompareNoCase437(a, b) == 0; }

// ---------------------------------------------------------------------------
// Taking values over into the record

enum ValType { val_none = 0, val_string = 1, val_bool = 2, val_number = 3 };

// A converted value; only the member of `type` is meaningful.
struct CfgValue {
  int type = val_none;
  const char* text = nullptr;
  bool flag = false;
  int32_t number = 0;
};

using TakeOverFn = bool (*)(Parms& rec, const char* key, const CfgValue& v);

const char* TypeName(int t) {
  switch (t) {
    case val_string: return "val_string";
    case val_bool: return "val_bool";
    case val_number: return "val_number";
    default: return "val_none";
  }
}

// The type check every take-over function starts with.
bool TypeIs(const char* fn, const CfgValue& v, int want) {
  if (v.type == want) return true;
  LogPrintf(stderr, "Interner Fehler %s(). valuetype != %s\n", fn, TypeName(want));
  return false;
}

bool StringOrNone(const char* fn, const CfgValue& v) {
  if (v.type == val_string || v.type == val_none) return true;
  LogPrintf(stderr, "Interner Fehler %s(). valuetype != val_string && valuetype != val_none\n", fn);
  return false;
}

void LogString(const char* key, const char* value) { LogPrintf(nullptr, "%-15s: <%s>\n", key, value); }
void LogBool(const char* key, bool value) { LogString(key, value ? "True" : "False"); }
void LogNumber(const char* key, int32_t value) {
  LogPrintf(nullptr, "%-15s: <%ld>\n", key, static_cast<long>(value));
}

// A text field that requires a value.
bool SetString(const char* fn, const char* key, const CfgValue& v, std::string& field) {
  if (!TypeIs(fn, v, val_string)) return false;
  field = v.text;
  LogString(key, field.c_str());
  return true;
}

// A text field whose key may stand alone and then takes `dflt`.
bool SetStringOrDefault(const char* fn, const char* key, const CfgValue& v, std::string& field,
                        const char* dflt) {
  if (!StringOrNone(fn, v)) return false;
  field = v.type == val_string ? v.text : dflt;
  LogString(key, field.c_str());
  return true;
}

bool SetNumber(const char* fn, const char* key, const CfgValue& v, int32_t& field) {
  if (!TypeIs(fn, v, val_number)) return false;
  field = v.number;
  LogNumber(key, field);
  return true;
}

// A boolean that sets `bit` in "flags" when its value is `when`.
bool SetFlagWhen(const char* fn, const char* key, const CfgValue& v, Parms& rec, uint32_t bit,
                 bool when) {
  if (!TypeIs(fn, v, val_bool)) return false;
  if (v.flag == when) rec.flags |= bit;
  LogBool(key, v.flag);
  return true;
}

bool con_logfile(Parms&, const char* key, const CfgValue& v) {
  // The pre-pass already used the value; here it is only shown.
  if (!TypeIs("con_logfile", v, val_string)) return false;
  LogString(key, v.text);
  return true;
}

bool con_dbname(Parms& rec, const char* key, const CfgValue& v) {
  return SetString("con_dbname", key, v, rec.dbname);
}

bool con_dbmempages(Parms& rec, const char* key, const CfgValue& v) {
  return SetNumber("con_dbmempages", key, v, rec.dbpages);
}

bool con_conscheck(Parms& rec, const char* key, const CfgValue& v) {
  return SetFlagWhen("con_conscheck", key, v, rec, ARG_NOCONSIST, false);
}

bool con_filternews(Parms& rec, const char* key, const CfgValue& v) {
  return SetFlagWhen("con_filternews", key, v, rec, ARG_HANDLENEWS, true);
}

bool con_spamsepfile(Parms& rec, const char* key, const CfgValue& v) {
  return SetString("con_spamsepfile", key, v, rec.spamsepfile);
}

// A trace level key: one digit, parsed like the matching option.
bool SetTraceLevel(const char* fn, const char* key, const CfgValue& v, const TraceLevels& levels,
                   uint32_t& field) {
  if (!TypeIs(fn, v, val_string)) return false;
  if (!ParseTraceLevel(v.text, levels, field)) return false;
  LogString(key, v.text);
  return true;
}

bool con_tracebewertung(Parms& rec, const char* key, const CfgValue& v) {
  return SetTraceLevel("con_tracebewertung", key, v, kTestTraceLevels, rec.stflags);
}

bool con_tracereg(Parms& rec, const char* key, const CfgValue& v) {
  return SetTraceLevel("con_tracereg", key, v, kRegTraceLevels, rec.wtflags);
}

bool con_puffsort(Parms& rec, const char* key, const CfgValue& v) {
  if (!StringOrNone("con_puffsort", v)) return false;
  const char* list = v.type == val_string ? v.text : kDefaultSortHeaders;
  if (!ParseSortHeaders(list, rec.flags, rec.PufferSort)) return false;
  LogString(key, list);
  return true;
}

bool con_betpraefix(Parms& rec, const char* key, const CfgValue& v) {
  return SetStringOrDefault("con_betpraefix", key, v, rec.betpraefix, kDefaultBetPraefix);
}

bool con_logbrett(Parms& rec, const char* key, const CfgValue& v) {
  return SetStringOrDefault("con_logbrett", key, v, rec.logbrett, kDefaultLogBrett);
}

bool con_spamfile(Parms& rec, const char* key, const CfgValue& v) {
  return SetStringOrDefault("con_spamfile", key, v, rec.spamfile, kDefaultSpamFile);
}

bool con_sqltracefile(Parms& rec, const char* key, const CfgValue& v) {
  return SetString("con_sqltracefile", key, v, rec.sqltracefile);
}

// "KEY:VALUE", stored upper-cased so that the comparison with the message
// (also upper-cased) ignores case.
bool con_whitelist(Parms& rec, const char* key, const CfgValue& v) {
  if (!TypeIs("con_whitelist", v, val_string)) return false;
  const char* colon = std::strchr(v.text, ':');
  if (colon == nullptr) {
    LogPrintf(stderr, "Whitlist-Eintrag enthaelt kein ':': <%s>\n", v.text);
    return false;
  }
  if (colon == v.text) {
    LogPrintf(stderr, "Whitlist-Eintrag enthaelt keinen Schluessel: <%s>\n", v.text);
    return false;
  }
  if (colon[1] == '\0') {
    LogPrintf(stderr, "Whitlist-Eintrag enthaelt keinen Wert: <%s>\n", v.text);
    return false;
  }
  std::string entry(v.text);
  UpperCase437(entry);
  const size_t at = static_cast<size_t>(colon - v.text);
  WhitelistEntry e{entry.substr(0, at), entry.substr(at + 1)};
  LogPrintf(nullptr, "%-15s: <%s>,<%s>\n", key, e.key.c_str(), e.value.c_str());
  rec.whitelist.push_back(std::move(e));
  return true;
}

bool con_logdomain(Parms& rec, const char* key, const CfgValue& v) {
  return SetString("con_logdomain", key, v, rec.logdomain);
}

bool con_dupecheck(Parms& rec, const char* key, const CfgValue& v) {
  return SetFlagWhen("con_dupecheck", key, v, rec, ARG_DUPECHECK, true);
}

bool con_dupereorg(Parms& rec, const char* key, const CfgValue& v) {
  return SetNumber("con_dupereorg", key, v, rec.dupereorg);
}

bool con_dupefile(Parms& rec, const char* key, const CfgValue& v) {
  return SetStringOrDefault("con_dupefile", key, v, rec.dupefile, "");
}

bool con_dbpreread(Parms& rec, const char* key, const CfgValue& v) {
  if (!TypeIs("con_dbpreread", v, val_bool)) return false;
  rec.dbpreread = v.flag;
  LogBool(key, v.flag);
  return true;
}

bool con_wordsreorg(Parms& rec, const char* key, const CfgValue& v) {
  return SetNumber("con_wordsreorg", key, v, rec.wordsreorg);
}

bool con_dbtimeout(Parms& rec, const char* key, const CfgValue& v) {
  return SetNumber("con_dbtimeout", key, v, rec.dbtimeout);
}

struct CfgKey {
  const char* name;
  bool valueRequired;
  bool mayRepeat;
  int type;
  TakeOverFn takeOver;
};

const CfgKey kKeys[] = {
    {"LOGFILE", true, false, val_string, con_logfile},
    {"DBNAME", true, false, val_string, con_dbname},
    {"DBMEMPAGES", true, false, val_number, con_dbmempages},
    {"CONSISTENT", true, false, val_bool, con_conscheck},
    {"FILTERNEWS", true, false, val_bool, con_filternews},
    {"SPAMSEPFILE", true, false, val_string, con_spamsepfile},
    {"TRACEBEWERTUNG", true, false, val_string, con_tracebewertung},
    {"TRACEREG", true, false, val_string, con_tracereg},
    {"PUFFERSORT", false, false, val_string, con_puffsort},
    {"BETPRAEFIX", false, false, val_string, con_betpraefix},
    {"LOGBRETT", false, false, val_string, con_logbrett},
    {"SPAMFILE", false, false, val_string, con_spamfile},
    {"SQLTRACEFILE", true, false, val_string, con_sqltracefile},
    {"WHITELIST", true, true, val_string, con_whitelist},
    {"LOGDOMAIN", true, false, val_string, con_logdomain},
    {"DUPECHECK", true, false, val_bool, con_dupecheck},
    {"DUPEREORG", true, false, val_number, con_dupereorg},
    {"DUPEFILE", true, false, val_string, con_dupefile},
    {"DBPREREAD", true, false, val_bool, con_dbpreread},
    {"WORDSREORG", true, false, val_number, con_wordsreorg},
    {"DBTIMEOUT", true, false, val_number, con_dbtimeout},
};
constexpr size_t kNumKeys = sizeof(kKeys) / sizeof(kKeys[0]);

int FindKey(const char* key) {
  for (size_t i = 0; i < kNumKeys; ++i)
    if (EqualNoCase(key, kKeys[i].name)) return static_cast<int>(i);
  return -1;
}

// Converts the value text by the key's type and hands it to the take-over
// function.  False after the message of whatever failed.
bool TakeOver(const CfgKey& k, long lineNo, Parms& rec, const std::string& key, bool hasValue,
              const std::string& value) {
  CfgValue v;
  if (hasValue) {
    v.type = k.type;
    v.text = value.c_str();
    if (k.type == val_bool && !get_boolvalue(lineNo, v.text, v.flag)) return false;
    if (k.type == val_number && !get_numvalue(lineNo, v.text, v.number)) return false;
  }
  if (k.takeOver == nullptr) {
    LogPrintf(stderr, "Interner Fehler: keine Uebernahmefunktion definiert fuer <%s>\n",
              key.c_str());
    return false;
  }
  return k.takeOver(rec, key.c_str(), v);
}

}  // namespace

// ---------------------------------------------------------------------------

CfgLineKind ParseCfgLine(const char* line, long lineNo, bool quiet, std::string& key,
                         bool& hasValue, std::string& value) {
  const char* p = line;
  while (IsBlank(*p)) ++p;
  if (*p == '\0' || *p == ';') return kCfgSkip;

  const char* keyStart = p;
  while (*p != '\0' && !IsBlank(*p) && *p != '=' && *p != ';') ++p;
  if (p == keyStart) {
    if (!quiet)
      LogPrintf(stderr, "Zeile: %3d: Falscher Eintrag in der Konfigurationsdatei:<%s>\n",
                static_cast<int>(lineNo), line);
    return kCfgError;
  }
  const char* keyEnd = p;

  while (IsBlank(*p)) ++p;
  if (*p == '\0' || *p == ';') {
    key.assign(keyStart, keyEnd);
    hasValue = false;
    value.clear();
    return kCfgEntry;
  }
  bool ok = *p == '=';
  if (ok) {
    ++p;
    while (IsBlank(*p)) ++p;
    ok = *p != '\0' && *p != ';';  // '=' must be followed by a value
  }
  if (!ok) {
    if (!quiet)
      LogPrintf(stderr, "Zeile %3d: Falscher Eintrag in der Konfigurationsdatei:<%s>\n",
                static_cast<int>(lineNo), line);
    return kCfgError;
  }

  std::string v;
  if (*p == '"') {
    // Quoted: ';' is an ordinary character, "" stands for one quote and a
    // single quote ends the value; the rest of the line is ignored.
    for (++p; *p != '\0'; ++p) {
      if (*p == '"') {
        if (p[1] != '"') break;
        ++p;
      }
      v.push_back(*p);
    }
  } else {
    while (*p != '\0' && *p != ';') v.push_back(*p++);
  }
  while (!v.empty() && IsBlank(v.back())) v.pop_back();

  key.assign(keyStart, keyEnd);
  hasValue = true;
  value = std::move(v);
  return kCfgEntry;
}

bool get_boolvalue(long lineNo, const char* text, bool& out) {
  static const char* const kTrue[] = {"J", "JA", "1", "Y", "YES", "TRUE"};
  static const char* const kFalse[] = {"N", "NEIN", "0", "NO", "FALSE"};
  for (const char* w : kTrue)
    if (EqualNoCase(text, w)) {
      out = true;
      return true;
    }
  for (const char* w : kFalse)
    if (EqualNoCase(text, w)) {
      out = false;
      return true;
    }
  LogPrintf(stderr, "Zeile %3d: falscher Wert fuer einen boolschen Schluessel %s\n",
            static_cast<int>(lineNo), text);
  return false;
}

bool get_numvalue(long lineNo, const char* text, int32_t& out) {
  // Up to twelve digits are allowed (leading zeros included), but the
  // number must fit the record's signed 32-bit field: a larger one would
  // silently turn into a different setting.
  const size_t len = std::strlen(text);
  bool ok = len >= 1 && len <= 12;
  int64_t n = 0;
  for (size_t i = 0; ok && i < len; ++i) {
    ok = text[i] >= '0' && text[i] <= '9';
    n = n * 10 + (text[i] - '0');
  }
  if (ok && n > INT32_MAX) ok = false;
  if (!ok) {
    LogPrintf(stderr, "Zeile %3d: falscher Wert fuer einen numerischen Schluessel %s\n",
              static_cast<int>(lineNo), text);
    return false;
  }
  out = static_cast<int32_t>(n);
  return true;
}

bool readcfgfile(const char* cfgname, Parms& rec) {
  LogSeparator(nullptr);
  LogPrintf(nullptr, "readcfgfile. cgfname: <%s>\n", cfgname);
  rec.Reset();

  cCfgReader rd;
  if (!rd.Open(cfgname)) return false;

  bool seen[kNumKeys] = {};
  std::string key, value;
  bool hasValue = false;
  for (;;) {
    const Step step = NextLine(rd);
    if (step == Step::kEnd) break;
    if (step == Step::kFailed) return false;

    const long lineNo = rd.LineNo();
    const CfgLineKind kind = ParseCfgLine(rd.Line(), lineNo, false, key, hasValue, value);
    if (kind == kCfgSkip) continue;
    if (kind == kCfgError) return false;

    const int idx = FindKey(key.c_str());
    if (idx < 0) {
      LogPrintf(stderr, "Zeile: %3d: Unbekannter Key <%s> in der Konfigurationsdatei\n",
                static_cast<int>(lineNo), key.c_str());
      continue;
    }
    const CfgKey& k = kKeys[idx];
    if (k.valueRequired && !hasValue) {
      LogPrintf(stderr, "Zeile: %3d: Key <%s> in der Konfigurationsdatei hat keinen Wert\n",
                static_cast<int>(lineNo), key.c_str());
      return false;
    }
    if (!k.mayRepeat && seen[idx]) {
      LogPrintf(stderr, "Zeile: %3d: Key <%s> in der Konfigurationsdatei mehrfach vorhanden\n",
                static_cast<int>(lineNo), key.c_str());
      return false;
    }
    if (!TakeOver(k, lineNo, rec, key, hasValue, value)) return false;
    seen[idx] = true;
  }
  LogSeparator(nullptr);
  return true;
}

bool ReadCfgLogfile(const char* cfgname, std::string& logname) {
  logname.clear();
  cCfgReader rd;
  if (!rd.Open(cfgname)) return false;

  std::string key, value;
  bool hasValue = false;
  for (;;) {
    const Step step = NextLine(rd);
    if (step == Step::kEnd) return true;
    if (step == Step::kFailed) return false;
    if (ParseCfgLine(rd.Line(), rd.LineNo(), true, key, hasValue, value) != kCfgEntry) continue;
    if (!EqualNoCase(key.c_str(), "LOGFILE")) continue;
    if (!hasValue) {
      LogPrintf(stderr, "Kein Wert in der Konfigurationsdatei fuer die Protokolldatei\n");
      return false;
    }
    logname = value;
    return true;
  }
}
