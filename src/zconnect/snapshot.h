// What the message loop reads from a message's headers: the header
// snapshot, the mail-or-news decision, and the header lines every trace
// of a message begins with.
#pragma once

#include <cstdint>
#include <string>

class cXPMsg;

// The first EMP, MID, ABS, BET, EDA, X-VESKA-SPAM-ID (SPI) and OEM values
// of one message and its size.  A plain value; one snapshot is reused for
// every message, its strings keep their capacity.
struct HeaderSnapshot {
  std::string EMP;
  std::string MID;
  std::string ABS;
  std::string BET;
  std::string EDA;
  std::string SPI;
  std::string OEM;
  uint32_t size = 0;

  void Clear() {
    EMP.clear(); MID.clear(); ABS.clear(); BET.clear();
    EDA.clear(); SPI.clear(); OEM.clear();
    size = 0;
  }
};

// Fills `snap` with the first EMP, MID, ABS, BET, EDA, OEM and
// X-VESKA-SPAM-ID values of `msg` (empty when missing) and its size as
// read.
void FillHeaderSnapshot(const cXPMsg& msg, HeaderSnapshot& snap);

// True for a mail: a header EMP, KOP or X-Orig-To (any case) holds an
// '@'.  Everything else is news.
bool IsMailMsg(const cXPMsg& msg);

// Writes the header lines of a message trace to the log file only:
// "MID: %s", "EDA: %s", "ABS: %s", "EMP: %s", "OEM: %s", "BET: %s" and, when
// SPI is not empty, "SPI: %s", one line each.  Shared by the duplicate,
// spam-test, whitelist and registration traces.  Stops at the first failed
// write and returns false then.
bool LogHeaderTrace(const HeaderSnapshot& snap);
