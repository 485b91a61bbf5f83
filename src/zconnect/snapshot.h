// The header snapshot of one message: the first EMP, MID, ABS, BET, EDA,
// X-VESKA-SPAM-ID (SPI) and OEM values and the message size.  One snapshot
// is reused for every message; the strings keep their capacity.
#pragma once

#include <cstdint>
#include <string>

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
