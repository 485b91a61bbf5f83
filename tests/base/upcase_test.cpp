// The code page 437 case rule and the word-list key comparison.
#include "base/upcase.h"

#include <gtest/gtest.h>

#include <string>

TEST(Upper437, MapsLettersAndTheThreeUmlautsOnly) {
  for (int c = 0; c < 256; ++c) {
    unsigned char want = static_cast<unsigned char>(c);
    if (c >= 'a' && c <= 'z') want = static_cast<unsigned char>(c - 32);
    if (c == 0x81) want = 0x9A;  // ü -> Ü
    if (c == 0x84) want = 0x8E;  // ä -> Ä
    if (c == 0x94) want = 0x99;  // ö -> Ö
    EXPECT_EQ(Upper437(static_cast<unsigned char>(c)), want) << "byte " << c;
  }
}

TEST(Upper437, StringForms) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"Stra\xE1" "e", "STRA\xE1" "E"},           // ß stays
      {"\x84rger \x94l \x81" "ber", "\x8E" "RGER \x99L \x9A" "BER"},
      {"\x8E\x99\x9A", "\x8E\x99\x9A"},            // capitals unchanged
      {"a:b*c", "A:B*C"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    UpperCase437(s);
    EXPECT_EQ(s, c.out);
    std::string buf = c.in;
    UpperCase437(buf.data());
    EXPECT_EQ(buf, c.out);
    EXPECT_EQ(UpperCopy437(c.in), c.out);
  }
  UpperCase437(static_cast<char*>(nullptr));  // allowed, does nothing
}

TEST(CompareNoCase437, OrdersAsciiLettersAsLowerCase) {
  struct Case { const char* a; const char* b; int sign; };
  const Case cases[] = {
      {"ABC", "abc", 0},
      {"AbC", "aBc", 0},
      {"AB_", "ABC", -1},       // '_' sorts before the letters, which count as a-z
      {"AB[", "ABa", -1},
      {"AB", "ABC", -1},        // a proper prefix first
      {"ABZ", "AB\x8E", -1},    // high bytes by unsigned value
      {"\x84", "\x8E", -1},     // umlauts are not folded by the comparison
      {"", "", 0},
  };
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareNoCase437(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(CompareNoCase437(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
  }
}
