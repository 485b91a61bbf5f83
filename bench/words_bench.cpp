// Word extraction throughput: the per-message sequence of the message loop
// (clear, boundary, body words, header words, merge, one walk in key order)
// over a few thousand generated German mails and news, with MIME parts,
// quoted text, signatures, HTML spam and base64 attachments.  Bytes counted
// are body plus header values, so the MB/s figure is the rate at which
// messages turn into word lists.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "words/ignorewords.h"
#include "words/wordlist.h"
#include "zconnect/xpmsg.h"

// Every allocation of the program is counted, so the benchmark can show
// that the steady state of the word extraction allocates nothing.
static std::atomic<uint64_t> g_allocations{0};

// Counts every call, relaxed because only the total is read. A zero-size request becomes one byte,
// so a malloc that returns null for zero is not taken for failure. A failed malloc throws, as the
// standard operator must.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// GCC pairs the replaced operators with malloc/free wrongly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// Both delete forms hand the block back to free, matching the malloc in the replaced new.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Messages in the corpus; also the divisor of every per-message counter below.
constexpr int kMessages = 3000;

// German vocabulary in code page 437 (0x84 ä, 0x94 ö, 0x81 ü, 0xE1 ß, 0x8E Ä,
// 0x99 Ö, 0x9A Ü).
const char* const kWords[] = {
    "der", "die", "das", "und", "nicht", "mit", "auch", "eine", "ist", "ich", "Sie", "wir",
    "Nachricht", "Puffer", "Mailbox", "Point", "Netz", "Brett", "Programm", "Version",
    "Fehler", "Problem", "L\x94sung", "Gr\x81\xE1" "e", "Stra\xE1" "e", "\x8E" "nderung",
    "\x9A" "bersicht", "\x99" "ffnungszeiten", "m\x94" "glich", "f\x81r", "\x81" "ber",
    "k\x94nnen", "m\x81ssen", "w\x84re", "h\x84tte", "sch\x94n", "Gru\xE1", "heute",
    "morgen", "gestern", "vielleicht", "eigentlich", "nat\x81rlich", "Rechner", "Modem",
    "Festplatte", "Konfiguration", "Datenbank", "Einstellung", "Benutzer", "Verbindung",
    "Telefon", "Rechnung", "Angebot", "kostenlos", "Gewinn", "jetzt", "sofort", "billig",
    "Euro", "Prozent", "Kredit", "Zinsen", "Versicherung", "Urlaub", "Wetter", "Verein",
    "Sitzung", "Protokoll", "Termin", "Anfrage", "Antwort", "Beitrag", "Diskussion",
    "Schnittstelle", "Treiber", "Schwierigkeit", "Geschwindigkeit", "Zusammenfassung",
};
// Entries of kWords, so Pick(kWordCount) yields a valid index 0..kWordCount-1.
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// Indexed with Pick(6). kBoxes is likewise indexed with Pick(6) and kBoards with Pick(4), so those
// literals must track the array lengths.
const char* const kNames[] = {"Hans Meier", "Petra Schulz", "J\x81rgen M\x81ller",
                              "Karin Wei\xE1", "Uwe Kr\x84mer", "Sabine Vogel"};
const char* const kBoxes[] = {"mailbox.de", "zerberus.net", "t-online.de", "gmx.de",
                              "cl-netz.org", "provider.example.com"};
const char* const kBoards[] = {"/Z-NETZ/ALT/COMPUTER", "/T-NETZ/PROGRAMMIEREN",
                               "/CL/FORUM/UMWELT", "/Z-NETZ/SOZIALES/DISKUSSION"};

// All randomness comes from one engine, so a fixed seed gives the same corpus every run. Each Pick
// draws from the stream, so changing the order or number of calls changes every later message.
class Generator {
 public:
  explicit Generator(unsigned seed) : m_rng(seed) {}

  // Uniform over 0..n-1; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

  // Mostly common words, some compounds and numbers, so a message has a
  // realistic share of words seen only once.
  std::string Word() {
    // Kinds 0-5 (60%) give a plain word. Kinds 6-8 (30%) give a compound whose tail has its ASCII
    // capitals lowered by adding 32, e.g. "Netz"+"Brett" gives "Netzbrett"; the code page 437
    // umlaut bytes of the tail stay as they are. Kind 9 (10%) gives a number below 100000.
    const int kind = Pick(10);
    if (kind < 6) return kWords[Pick(kWordCount)];
    if (kind < 9) {
      std::string w = kWords[Pick(kWordCount)];
      std::string tail = kWords[Pick(kWordCount)];
      for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      return w + tail;
    }
    return std::to_string(Pick(100000));
  }

  std::string Sentence() {
    std::string s;
    // Five to sixteen words; about one gap in ten is a comma, and one sentence in five ends with a
    // question mark.
    const int n = 5 + Pick(12);
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += Pick(10) == 0 ? ", " : " ";
      s += Word();
    }
    s += Pick(5) == 0 ? "?" : ".";
    return s;
  }

  std::string Paragraph(const char* quote) {
    std::string p, line = quote;
    const int n = 2 + Pick(5);
    for (int i = 0; i < n; ++i) {
      std::string s = Sentence();
      // Each piece w keeps its trailing space. A line is flushed with CRLF and restarted with the
      // quote prefix when the next piece would push it past 72 characters. For example, a
      // 70-character line plus "Netz " (5) gives 75, so "Netz " starts the next line.
      for (size_t pos = 0; pos < s.size();) {
        size_t sp = s.find(' ', pos);
        std::string w = s.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos + 1);
        if (line.size() + w.size() > 72) {
          p += line + "\r\n";
          line = quote;
        }
        line += w;
        if (sp == std::string::npos) break;
        pos = sp + 1;
      }
      // Separates this sentence from the next, which keeps flowing on the same line.
      line += " ";
    }
    // The paragraph ends with a blank line.
    p += line + "\r\n\r\n";
    return p;
  }

  // Random characters of the base64 alphabet, 76 per line with CRLF and no padding; they only have
  // to look like an encoded attachment.
  std::string Base64Block(int lines) {
    static const char kAlpha[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b;
    for (int i = 0; i < lines; ++i) {
      for (int k = 0; k < 76; ++k) b += kAlpha[Pick(64)];
      b += "\r\n";
    }
    return b;
  }

  std::string HtmlSpam() {
    // An uppercase headline, then paragraphs each holding a sentence and a link to a numbered host
    // under example.com, closed by the end tags.
    std::string h = "<html><body><p><font color=\"#ff0000\" size=\"+2\">";
    h += "GEWINNEN SIE JETZT!!! Nur heute 50% Rabatt auf alles</font></p>\r\n";
    for (int i = 0; i < 6 + Pick(10); ++i)
      h += "<p>" + Sentence() + " <a href=\"http://www.angebot-" + std::to_string(Pick(900)) +
           ".example.com/klick?id=" + std::to_string(Pick(99999)) + "\">hier</a></p>\r\n";
    h += "</body></html>\r\n";
    return h;
  }

  // Fills `msg` with one message; returns the number of bytes that the
  // word extraction reads (body plus header values).
  size_t Message(cXPMsg& msg, int index) {
    // About one message in three is news, one in four is MIME and one in five carries the HTML
    // spam. The boundary embeds the index, so every message gets its own.
    const bool news = Pick(3) == 0;
    const bool mime = Pick(4) == 0;
    const bool spam = Pick(5) == 0;
    const std::string boundary = "----=_NextPart_" + std::to_string(index) + "_ABCDEF";
    const std::string from = std::string("user") + std::to_string(Pick(500)) + "@" +
                             kBoxes[Pick(6)];

    std::string body;
    // MIME bodies get a preamble and a text part here. Further below they get a base64 attachment
    // of 20 to 219 lines, then the closing boundary with its trailing "--".
    if (mime) body += "This is a multi-part message in MIME format.\r\n\r\n--" + boundary +
                      "\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n";
    // Half the messages open with a quoted paragraph behind an attribution line.
    if (Pick(2) == 0) body += std::string(kNames[Pick(6)]) + " schrieb:\r\n" + Paragraph("> ");
    if (spam) body += HtmlSpam();
    const int paragraphs = 1 + Pick(6);
    for (int i = 0; i < paragraphs; ++i) body += Paragraph("");
    if (mime) {
      body += "--" + boundary +
              "\r\nContent-Type: application/octet-stream; name=\"bild.jpg\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" +
              Base64Block(20 + Pick(200)) + "--" + boundary + "--\r\n";
    }
    // The signature separator "-- " comes before the sign-off.
    body += "-- \r\nMfG " + std::string(kNames[Pick(6)]) + "\r\n";

    const std::string subject = std::string(Pick(3) == 0 ? "Re: " : "") + Sentence();
    const std::string mid = std::to_string(100000 + index) + "." + std::to_string(Pick(9999)) +
                            "@" + kBoxes[Pick(6)];
    // The first value is a board path for news and an address for mail; the X-XP-NTP value also
    // differs between the two.
    std::vector<std::pair<std::string, std::string>> h = {
        {"EMP", news ? kBoards[Pick(4)] : "sysop@" + std::string(kBoxes[Pick(6)])},
        {"ABS", from + " (" + kNames[Pick(6)] + ")"},
        {"BET", subject},
        {"EDA", "20240315120000W+1"},
        {"MID", mid},
        {"ROT", "mailbox.de!gate.de"},
        {"X-XP-NTP", news ? "30" : "3"},
        {"U-Return-Path", "<" + from + ">"},
        {"X-Orig-From", std::string("\"") + kNames[Pick(6)] + "\" <" + from + ">"},
        {"U-X-Mailer", "CrossPoint v3.12 R"},
    };
    if (Pick(3) == 0) h.emplace_back("OEM", "Verein zur F\x94rderung der Netzkultur e.V.");
    if (news)
      h.emplace_back("U-NNTP-Posting-Host", "p5089" + std::to_string(Pick(99)) +
                                                ".dip.t-dialin.net [80.1.2.3]");
    // The boundary goes into the content type and also into X-XP-Boundary, which BM_BodyAddText
    // reads to set the body list's boundary.
    if (mime) {
      h.emplace_back("U-Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
      h.emplace_back("X-XP-Boundary", boundary);
    } else {
      h.emplace_back("U-Content-Type", "text/plain; charset=ISO-8859-1");
    }
    // Added after the body is complete, so the value is the body's final byte length.
    h.emplace_back("LEN", std::to_string(body.size()));

    msg.ReleaseHeaders();
    // The returned count is the body plus every header value; header names are not counted.
    size_t bytes = body.size();
    for (const auto& [name, value] : h) {
      msg.AddHeader(name.c_str(), value.c_str());
      bytes += value.size();
    }
    msg.SetBody(body.c_str());
    return bytes;
  }

 private:
  std::mt19937 m_rng;
};

// Owns the messages; bytes is the sum of what Message returned for them.
struct Corpus {
  std::vector<std::unique_ptr<cXPMsg>> msgs;
  size_t bytes = 0;
};

const Corpus& TheCorpus() {
  // Built on the first call only, as a function-local static, with seed 4711, so both benchmarks
  // see the same 3000 messages.
  static const Corpus corpus = [] {
    Corpus c;
    Generator gen(4711);
    for (int i = 0; i < kMessages; ++i) {
      c.msgs.push_back(std::make_unique<cXPMsg>());
      c.bytes += gen.Message(*c.msgs.back(), i);
    }
    return c;
  }();
  return corpus;
}

// Both lists get their ignore words once per benchmark, before any message is processed.
void BuildLists(cWordList& body, cWordList& header) {
  AddBodyIgnoreWords(body);
  AddHeaderIgnoreWords(header);
}

// The whole per-message sequence, ending in one walk as the word store and
// the spamicity test do.  Returns the number of words of all messages.
int64_t RunMessages(const Corpus& corpus, cWordList& body, cWordList& header) {
  int64_t words = 0;
  for (const auto& m : corpus.msgs) {
    cXPMsg& msg = *m;
    // Only the body list is cleared here; the header list is passed on as it is.
    body.Clear();
    int32_t headerCount = 0, skipped = 0;
    // The header and skipped counts are discarded. The walk below visits the words in key order,
    // and DoNotOptimize keeps it from being dropped.
    ExtractMessageWords(msg, body, header, "*SPAM* ", headerCount, skipped);
    const char* text = nullptr;
    int32_t count = 0;
    for (bool ok = body.First(text, count); ok; ok = body.Next(text, count))
      benchmark::DoNotOptimize(text);
    // body.size() after extraction is taken as the message's word count.
    words += body.size();
  }
  return words;
}

void BM_MessageWords(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  cWordList body, header;
  BuildLists(body, header);
  int64_t words = 0;
  // One warm-up pass lets the lists reach the size the corpus needs.
  RunMessages(corpus, body, header);
  // The counter is read after the warm-up, so only allocations made during the timed loop count.
  // Any allocation in the process in that time is included, the benchmark library's own as well.
  const uint64_t allocsBefore = g_allocations.load();
  for (auto _ : state) {
    words += RunMessages(corpus, body, header);
  }
  // Each pass covers the same corpus.bytes (bodies plus header values), so the total is iterations
  // times that figure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpus.bytes));
  state.counters["msgs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
  // For example, 3000 allocations over 10 iterations of 3000 messages gives 0.0001 per message; a
  // steady state that allocates nothing shows 0.
  state.counters["allocs/msg"] =
      static_cast<double>(g_allocations.load() - allocsBefore) /
      (static_cast<double>(state.iterations()) * kMessages);
  state.counters["bytes/msg"] = static_cast<double>(corpus.bytes) / kMessages;
  state.counters["words/msg"] =
      static_cast<double>(words) / (static_cast<double>(state.iterations()) * kMessages);
}
BENCHMARK(BM_MessageWords)->Unit(benchmark::kMillisecond);

// The body tokenizer alone, without the walk.
void BM_BodyAddText(benchmark::State& state) {
  const Corpus& corpus = TheCorpus();
  cWordList body, header;
  BuildLists(body, header);
  // Only body lengths are counted, so this MB/s cannot be compared with BM_MessageWords, which
  // adds the header values.
  size_t bodyBytes = 0;
  for (const auto& m : corpus.msgs) bodyBytes += m->BodyLen();
  for (auto _ : state) {
    for (const auto& m : corpus.msgs) {
      body.Clear();
      // The boundary comes from X-XP-Boundary when present; non-MIME messages get an empty
      // boundary.
      const HeaderLine* b = m->FindHeader("X-XP-Boundary");
      body.SetBoundary(b != nullptr ? b->value.c_str() : "");
      benchmark::DoNotOptimize(
          body.AddText(m->Body(), kBodySeparators, kMinWordLen, kMaxWordLen));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bodyBytes));
}
BENCHMARK(BM_BodyAddText)->Unit(benchmark::kMillisecond);

}  // namespace
