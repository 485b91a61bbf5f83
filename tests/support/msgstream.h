// Helpers for the message tests: a message in buffer form, header lists
// for messages built in memory, reading a message from bytes, and the
// streams of streams.h.  Needs the zconnect library.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/streams.h"
#include "support/testutil.h"
#include "zconnect/xpmsg.h"

namespace msgtest {

using testutil::Msg;

// Reads the first message of `raw` into `msg`.
inline bool Load(cXPMsg& msg, const std::string& raw) {
  FILE* f = fmemopen(const_cast<char*>(raw.data()), raw.size(), "rb");
  if (!f) return false;
  int rc = msg.ReadMsg(f, stderr);
  fclose(f);
  return rc == RC_OK;
}

using testutil::Headers;

// Replaces the headers of `msg` by `headers`.
inline void SetHeaders(cXPMsg& msg, const Headers& headers) {
  msg.ReleaseHeaders();
  for (const auto& h : headers) msg.AddHeader(h.first.c_str(), h.second.c_str());
}

}  // namespace msgtest
