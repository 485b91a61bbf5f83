// The CRC-64 fingerprint of a message, by which the duplicate test knows a
// news article it has seen before.  Pure functions; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zconnect/snapshot.h"

class cXPMsg;

// Continues the reflected CRC-64 (polynomial x^64+x^4+x^3+x+1, reflected
// constant 0xD800000000000000, no final XOR) from `crc` over `len` bytes.
// Start a new fingerprint with crc 0; len 0 returns `crc` unchanged.  The
// lookup table is built once on first use.
uint64_t Crc64(uint64_t crc, const void* data, std::size_t len);

// Upper-case hexadecimal text of `crc` without leading zeros ("0" for 0).
std::string Crc64Text(uint64_t crc);

// The fingerprint text of `msg`: over MID and EDA when the snapshot has a
// MID, else over ABS, EMP and the body.
std::string MsgFingerprint(const cXPMsg& msg, const HeaderSnapshot& snap);
