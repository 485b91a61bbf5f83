// The CRC-64 fingerprint of the duplicate test.
#include "zconnect/fingerprint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reference values from a bit-by-bit CRC (reflected, polynomial
// 0xD800000000000000, init 0, no final XOR).
TEST(Crc64Test, FingerprintTexts) {
  struct Case {
    std::string data;
    const char* text;
  } cases[] = {
      {"", "0"},
      {"123456789", "46A5A9388A5BEFFE"},
      {"a", "5BB0000000000000"},
      {"\x01", "1B0000000000000"},  // no leading zero
      {"<1@x.de>", "497D2CFE6CEC2C96"},
      {"<1@x.de>20050327120000W+01", "E34A17B8967015B8"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Crc64Text(Crc64(0, c.data.data(), c.data.size())), c.text) << c.data;
}

TEST(Crc64Test, ContinuesAcrossPiecesAndIgnoresEmptyPieces) {
  const uint64_t a = Crc64(0, "<1@x.de>", 8);
  EXPECT_EQ(Crc64(a, "20050327120000W+01", 18), Crc64(0, "<1@x.de>20050327120000W+01", 26));
  EXPECT_EQ(Crc64(a, "", 0), a);
  EXPECT_EQ(Crc64(0x1234, nullptr, 0), 0x1234u);
}

}  // namespace
