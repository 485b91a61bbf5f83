// An interrupt seen before a buffer ends the run before that buffer is
// opened: the buffer and the database stay as they were.  The run is given
// a flag of the test's own, already set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "run/process.h"
#include "support/testutil.h"

TEST(InterruptBeforeBuffer, RunStopsWithoutTouchingTheBuffer) {
  testutil::TempDir dir;
  const std::string buffer = dir.file("p.zer");
  const std::string text = "EMP: a@b.de\r\nBET: Hallo\r\nLEN: 5\r\n\r\nHallo";
  testutil::WriteFile(buffer, text);

  Parms parms;
  parms.flags = ARG_TEST | ARG_OVERWRITE;
  parms.stflags = TRC_TSTSPAMMSG;
  parms.dbname = dir.file("spam.db");
  std::string prog = "veska";
  char* argv[] = {prog.data(), const_cast<char*>(buffer.c_str()), nullptr};

  const std::atomic<int32_t> interrupted{1};
  testing::internal::CaptureStderr();
  bool ok = ProcessBuffers(parms, 2, argv, 1, "20261212", interrupted);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("\nCtrl+C: EXIT!\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Rolling Back"), std::string::npos) << err;  // no transaction begun
  EXPECT_EQ(testutil::ReadFile(buffer), text);
}
