// Helpers shared by the tests: scratch directories, file contents, running
// the real executable and capturing its output.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// A fresh empty directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

struct RunResult {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Runs the veska executable with the given arguments (argv[0] is added) in
// `cwd`, with extra environment settings "NAME=value".  `preExec` runs in the
// child before exec (for rlimits); may be null.
RunResult RunVeska(const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env = {}, void (*preExec)() = nullptr);

}  // namespace testutil
