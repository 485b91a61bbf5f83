// The spam id of a message and the marks a spam message gets: the one
// place of the two header names and of the id's text.
//
// The spam id is the number by which a marked message can be registered
// later; the registration's consistency checksum is the same number.
// Nothing here fails.
#pragma once

#include <cstdint>
#include <string>

#include "zconnect/snapshot.h"

class cXPMsg;

// The headers a spam message gets.
constexpr const char* kSpamicityHeader = "X-VESKA-SPAMICITY";
constexpr const char* kSpamIdHeader = "X-VESKA-SPAM-ID";

// The spam id of `msg`: the value of the first X-VESKA-SPAM-ID header, when
// it has one, read as an unsigned decimal number (0 when it does not begin
// with a digit), else the CRC32 over the MID values when `snap.MID` is not
// empty, else over the ABS, EMP and MID values and the body.
uint32_t MsgSpamId(const cXPMsg& msg, const HeaderSnapshot& snap);

// MsgSpamId, with its decimal text ("%lu") put into `snap.SPI`.
uint32_t StampSpamId(const cXPMsg& msg, HeaderSnapshot& snap);

// Marks `msg` as spam: sets X-VESKA-SPAMICITY to `spamicity` ("%f"), adds
// X-VESKA-SPAM-ID `spamId` unless the message has that header, both in
// front of the last LEN, and puts `prefix` ("" when null) in front of the
// subject.
void MarkAsSpam(cXPMsg& msg, double spamicity, const std::string& spamId, const char* prefix);
