/*
 * Applies the header's case tables: every upper-casing overload maps bytes through Upper437, the
 * string forms end in the pointer-and-length loop, and both comparisons fold each side through
 * kFold.
 */
#include "base/upcase.h"

#include <cstring>

void UpperCase437(char* s, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i)
    s[i] = static_cast<char>(Upper437(static_cast<unsigned char>(s[i])));
}

void UpperCase437(char* s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) *s = static_cast<char>(Upper437(static_cast<unsigned char>(*s)));
}

void UpperCase437(std::string& s) { UpperCase437(s.data(), s.size()); }

std::string UpperCopy437(const std::string& s) {
  std::string r(s);
  UpperCase437(r);
  return r;
}

// Compares folded bytes over the shorter length, then by length: "abc" against "ABD" gives -1 at
// 'c' < 'd'; "ab" against "abc" ties on two bytes, then the shorter sorts first.
int CompareNoCase437(const char* a, std::size_t alen, const char* b, std::size_t blen) {
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  const std::size_t n = alen < blen ? alen : blen;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = upcase_detail::kFold[pa[i]];
    const unsigned char cb = upcase_detail::kFold[pb[i]];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (alen == blen) return 0;
  return alen < blen ? -1 : 1;
}

int CompareNoCase437(const char* a, const char* b) {
  // Unlike the char* upper-casing overload, this one calls strlen on both arguments, so neither
  // may be null.
  return CompareNoCase437(a, std::strlen(a), b, std::strlen(b));
}
