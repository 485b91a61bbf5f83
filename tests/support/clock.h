// A fixed clock for tests of time-dependent texts.  Needs the platform
// layer (plat::SetNowSource).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace testutil {

// Fixes the clock for its lifetime: TZ is set to `tz` and plat::Now()
// returns `now` until Set gives another time.  The previous TZ and the
// system clock come back at destruction.  One at a time.
class FixedClock {
 public:
  FixedClock(const char* tz, time_t now) {
    if (const char* old = std::getenv("TZ")) {
      m_hadTz = true;
      m_oldTz = old;
    }
    setenv("TZ", tz, 1);
    tzset();
    Set(now);
    plat::SetNowSource(&FixedClock::Now);
  }
  ~FixedClock() {
    plat::SetNowSource(nullptr);
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void Set(time_t now) { s_now = now; }

 private:
  static time_t Now() { return s_now; }

  inline static time_t s_now = 0;
  bool m_hadTz = false;
  std::string m_oldTz;
};

}  // namespace testutil
