// The example configuration: every key line, the disabled ones too, is
// read without complaint.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "config/cfgfile.h"
#include "config/parms.h"
#include "support/scratchlog.h"
#include "support/testutil.h"

using testutil::ReadFile;

namespace {

// Key lines of the example configuration: "KEY = ...", "KEY" alone, and
// the disabled examples ";KEY = ...".
const std::regex kKeyLine("^;?([A-Z]{4,})( *=.*)?$");

// A user who removes the ';' of a disabled example gets a valid setting.
TEST(ExampleConfiguration, EveryKeyLineIsReadWithoutComplaint) {
  testutil::TempDir dir;
  std::string all;
  std::istringstream example(ReadFile(std::string(VESKA_SOURCE_DIR) + "/examples/veska.cfg"));
  for (std::string line; std::getline(example, line);)
    all += (std::regex_match(line, kKeyLine) && line[0] == ';' ? line.substr(1) : line) + "\n";
  testutil::WriteFile(dir.file("alle.cfg"), all);

  testutil::ScratchLog log;
  ASSERT_TRUE(log.IsOpen());
  Parms parms;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(readcfgfile(dir.file("alle.cfg").c_str(), parms));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log.Text().find("Unbekannter Key"), std::string::npos) << log.Text();
  EXPECT_FALSE(parms.whitelist.empty());
}

}  // namespace
