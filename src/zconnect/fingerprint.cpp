/*
 * Computes the reflected CRC-64 of byte ranges through a lazily built 256-entry table and turns it
 * into a message fingerprint text. MsgFingerprint chains Crc64 calls, starting from 0, over either
 * MID and EDA or ABS, EMP and the body, and formats the result with Crc64Text.
 */
#include "zconnect/fingerprint.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "zconnect/xpmsg.h"

namespace {

constexpr uint64_t kCrc64Poly = 0xD800000000000000ULL;

// Built on first use; a function-local static is initialised exactly once.
const std::array<uint64_t, 256>& Crc64Table() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      uint64_t v = static_cast<uint64_t>(i);
      // Each table entry is its index shifted right eight times, XOR-ing the polynomial in
      // whenever a 1 bit drops out.
      for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ kCrc64Poly : v >> 1;
      t[i] = v;
    }
    return t;
  }();
  return table;
}

}  // namespace

uint64_t Crc64(uint64_t crc, const void* data, std::size_t len) {
  if (len == 0) return crc;
  const auto& table = Crc64Table();
  const auto* p = static_cast<const unsigned char*>(data);
  // Processes one byte per step, low-order bits first, as a reflected CRC requires.
  for (std::size_t i = 0; i < len; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string Crc64Text(uint64_t crc) {
  // 16 hex digits cover any 64-bit value, plus one byte for the NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%" PRIX64, crc);
  return text;
}

std::string MsgFingerprint(const cXPMsg& msg, const HeaderSnapshot& snap) {
  uint64_t crc;
  // A MID is present, so the body is not read at all; with an empty MID the body is hashed too.
  if (!snap.MID.empty()) {
    crc = Crc64(0, snap.MID.data(), snap.MID.size());
    crc = Crc64(crc, snap.EDA.data(), snap.EDA.size());
  } else {
    crc = Crc64(0, snap.ABS.data(), snap.ABS.size());
    crc = Crc64(crc, snap.EMP.data(), snap.EMP.size());
    crc = Crc64(crc, msg.Body(), msg.BodyLen());
  }
  return Crc64Text(crc);
}
