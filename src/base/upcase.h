// Upper-casing and case-insensitive comparison for code page 437 text.
// The single home of the case rule used by word lists, the whitelist and
// the sort keys: a-z become A-Z, and the three lower-case umlauts become
// their capitals (0x81 u-umlaut -> 0x9A, 0x84 a-umlaut -> 0x8E,
// 0x94 o-umlaut -> 0x99).  Every other byte, sharp s (0xE1) included, is
// kept.  All functions are pure and report no errors.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace upcase_detail {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 'a' + 'A');
  t[0x81] = 0x9A;
  t[0x84] = 0x8E;
  t[0x94] = 0x99;
  return t;
}

// Folding for the word-list key order: bytes A-Z compare as a-z, all other
// bytes by their unsigned value.
constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c - 'A' + 'a');
  return t;
}

inline constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();
inline constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

}  // namespace upcase_detail

// The upper-case form of one byte.
constexpr unsigned char Upper437(unsigned char c) { return upcase_detail::kUpper[c]; }

// Upper-cases a NUL-terminated string in place (null is allowed).
void UpperCase437(char* s);
// Upper-cases `len` bytes in place.
void UpperCase437(char* s, std::size_t len);
// Upper-cases a string in place.
void UpperCase437(std::string& s);
// Returns an upper-cased copy.
std::string UpperCopy437(const std::string& s);

// Compares `a` and `b` with bytes A-Z taken as a-z and every other byte by
// its unsigned value; a proper prefix sorts first.  Returns <0, 0 or >0.
int CompareNoCase437(const char* a, std::size_t alen, const char* b, std::size_t blen);
// The same for NUL-terminated strings.
int CompareNoCase437(const char* a, const char* b);
