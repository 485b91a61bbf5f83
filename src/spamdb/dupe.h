// Duplicate detection for news messages: a CRC-64 fingerprint per message,
// the test whether a fingerprint is already in the table dupecheck, storing
// a new one, and dropping fingerprints older than a number of days.  Also
// the header lines with which every message trace of the log begins.
//
// All three operations need the buffer's prepared statements (OpenVMs) and
// run inside the buffer's transaction, so a rolled-back buffer leaves no
// fingerprints behind.  They report success as bool; the messages they
// write are described at each function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zconnect/snapshot.h"

class cSpamDB;
class cXPMsg;

// Continues the reflected CRC-64 (polynomial x^64+x^4+x^3+x+1, reflected
// constant 0xD800000000000000, no final XOR) from `crc` over `len` bytes.
// Start a new fingerprint with crc 0; len 0 returns `crc` unchanged.  The
// lookup table is built once on first use.
uint64_t Crc64(uint64_t crc, const void* data, std::size_t len);

// Upper-case hexadecimal text of `crc` without leading zeros ("0" for 0).
// The text lives in one static buffer and is valid until the next call.
const char* Crc64Text(uint64_t crc);

// Fingerprints `msg` (MID + EDA when the snapshot has a MID, else ABS +
// EMP + body) and looks it up.  `isDupe` tells whether it was seen before,
// `crcText` receives the fingerprint for a later StoreDupe.  With `trace`
// a duplicate is written to the log with its header values
// (LogHeaderTrace).  Returns false after "Fehler beim Lesen der
// Dupetabelle: ..." on stderr and the log when the lookup failed.
bool DupeTest(const cXPMsg& msg, cSpamDB& db, const HeaderSnapshot& snap, bool trace,
              bool& isDupe, std::string& crcText);

// Writes the header lines of a message trace to the log file only:
// "MID: %s", "EDA: %s", "ABS: %s", "EMP: %s", "OEM: %s", "BET: %s" and, when
// SPI is not empty, "SPI: %s", one line each.  Shared by the duplicate,
// spam-test, whitelist and registration traces.  Stops at the first failed
// write and returns false then.
bool LogHeaderTrace(const HeaderSnapshot& snap);

// Stores one fingerprint with the first eight characters of the EDA value.
// Returns false (silently) when the insert failed.
bool StoreDupe(cSpamDB& db, const std::string& crcText, const std::string& eda);

// Deletes the fingerprints whose eda is before the cut-off day for `days`
// (today minus days-1) and logs the count and time.  `deleted` receives the
// number of rows deleted.  Returns false after "ExecPrintf failed:..." on
// stderr and the log.
bool DupeTabReorg(cSpamDB& db, int32_t days, uint32_t& deleted);
