// The whitelist match of the message loop.
#include "run/whitelist.h"

#include <string>

#include "base/upcase.h"
#include "zconnect/xpmsg.h"

namespace {

// Whether `needle` occurs in the upper-cased `text`.  `scratch` is reused
// for the upper-cased copy.
bool ContainsUpper(const std::string& text, const std::string& needle, std::string& scratch) {
  scratch = text;
  UpperCase437(scratch);
  return scratch.find(needle) != std::string::npos;
}

}  // namespace

const WhitelistEntry* FindWhitelistMatch(const std::vector<WhitelistEntry>& whitelist,
                                         const cXPMsg& msg) {
  std::string scratch;
  std::string upperBody;  // filled by the first MSG entry that needs it
  const cHeaders& hs = msg.Headers();
  for (const WhitelistEntry& e : whitelist) {
    if (HeaderNameEquals(e.key, "MSG")) {
      if (msg.BodyLen() == 0) continue;
      if (e.value == "*") return &e;
      if (upperBody.empty()) {
        upperBody.assign(msg.Body(), msg.BodyLen());
        UpperCase437(upperBody);
      }
      if (upperBody.find(e.value) != std::string::npos) return &e;
      continue;
    }
    for (size_t i = 0; i < hs.Count(); ++i) {
      const HeaderLine* h = hs.At(i);
      if (!HeaderNameEquals(h->name, e.key.c_str())) continue;
      if (e.value == "*" || ContainsUpper(h->value, e.value, scratch)) return &e;
    }
  }
  return nullptr;
}
