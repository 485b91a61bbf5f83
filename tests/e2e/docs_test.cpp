// The manual pages: they render without warnings, and the manual page names
// every option of the usage text and the same configuration keys as the
// example file.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_util.h"

using testutil::ReadFile;

namespace {

const std::string kSourceDir = VESKA_SOURCE_DIR;
const char* const kPages[] = {"doc/veska.1", "doc/veska-import.1"};

bool HaveGroff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string FirstWord(const std::string& line, size_t from) {
  size_t end = line.find(' ', from);
  return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The manual page as plain text on wide lines, one section of it.
std::string RenderedSection(const std::string& page, const std::string& section,
                            const std::string& next, const std::string& cwd) {
  auto r = e2e::RunShell("groff -man -Tascii -P-cbou -rLL=200n '" + kSourceDir + "/" + page + "'",
                         cwd);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t from = r.out.find("\n" + section + "\n");
  size_t to = r.out.find("\n" + next + "\n");
  if (from == std::string::npos || to == std::string::npos || to < from) {
    ADD_FAILURE() << section << " nicht gefunden:\n" << r.out;
    return std::string();
  }
  return r.out.substr(from, to - from);
}

// The tags of a section's list: lines indented by exactly seven blanks
// whose first word matches `tag`.
std::vector<std::string> Tags(const std::string& section, const std::regex& tag) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(section)) {
    if (line.size() < 8 || line.compare(0, 7, "       ") != 0 || line[7] == ' ') continue;
    std::string word = FirstWord(line, 7);
    if (std::regex_match(word, tag)) out.push_back(word);
  }
  return out;
}

// Key lines of the example configuration: "KEY = ...", "KEY" alone, and
// the disabled examples ";KEY = ...".
const std::regex kKeyLine("^;?([A-Z]{4,})( *=.*)?$");

TEST(ManualPage, RendersWithoutWarnings) {
  if (!HaveGroff()) GTEST_SKIP() << "groff fehlt (Debian-Paket groff-base)";
  testutil::TempDir dir;
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    auto r = e2e::RunShell("groff -ww -z -man '" + kSourceDir + "/" + page + "'", dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ManualPage, NamesEveryOptionOfTheUsageTextInItsOrder) {
  if (!HaveGroff()) GTEST_SKIP() << "groff fehlt (Debian-Paket groff-base)";
  testutil::TempDir dir;
  auto usage = testutil::RunVeska({"--help"}, dir.path());
  ASSERT_EQ(usage.exitCode, 0);
  std::vector<std::string> options;
  for (const std::string& line : Lines(usage.out))
    if (!line.empty() && line[0] == '-') options.push_back(FirstWord(line, 0));
  ASSERT_FALSE(options.empty());

  std::string section = RenderedSection("doc/veska.1", "OPTIONEN", "KONFIGURATIONSDATEI", dir.path());
  EXPECT_EQ(Tags(section, std::regex("-.*")), options);
}

TEST(ManualPage, DescribesTheKeysOfTheExampleConfiguration) {
  if (!HaveGroff()) GTEST_SKIP() << "groff fehlt (Debian-Paket groff-base)";
  testutil::TempDir dir;
  std::set<std::string> exampleKeys;
  std::smatch m;
  for (const std::string& line : Lines(ReadFile(kSourceDir + "/examples/veska.cfg")))
    if (std::regex_match(line, m, kKeyLine)) exampleKeys.insert(m[1]);
  ASSERT_FALSE(exampleKeys.empty());

  std::string section =
      RenderedSection("doc/veska.1", "KONFIGURATIONSDATEI", "DUPLIKATE", dir.path());
  std::vector<std::string> tags = Tags(section, std::regex("[A-Z]{4,}"));
  EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), exampleKeys);
}

}  // namespace
