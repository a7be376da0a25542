// Support for end-to-end tests: a temporary workspace folder, and running a
// built program in it with given standard input, environment and start
// folder, capturing its output and exit status.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace updisk::testing {

class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Creates a folder below the root (and its parents); returns its path.
  std::filesystem::path MakeFolder(const std::filesystem::path& relative) const;
  void WriteFile(const std::filesystem::path& relative, const std::string& bytes) const;
  std::string ReadFile(const std::filesystem::path& relative) const;
  bool Exists(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path root_;
};

struct ProgramRun {
  std::string output;       // standard output
  std::string errorOutput;  // standard error
  int exitStatus = -1;      // -1 when it did not exit normally
};

// This process's environment ("NAME=value" entries) without those that `drop`
// picks.
std::vector<std::string> EnvironmentWithout(const std::function<bool(std::string_view)>& drop);

// The null-ended pointer array that exec wants, pointing into `texts`.
std::vector<char*> ExecArray(std::vector<std::string>& texts);

// `size` bytes of pseudo-random data, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

// A program of build/bin ("updisk", "updisk-cmd", ...).
std::filesystem::path BuiltProgram(const std::string& name);

// Runs `program` with `arguments` in `folder`. Standard input is a file
// holding `input`. The environment is this process's, without UPDISK_* and
// COMSPEC, plus `environment`.
ProgramRun RunBuiltProgram(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, const std::string& input,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& folder);

// Runs one of the independent FAT peers (mtools' programs, mkfs.fat,
// fsck.fat), found in /usr/bin or /usr/sbin, in `folder`, with mtools' drive
// geometry check off. A missing tool ends with 127 and says which.
ProgramRun RunFatPeer(const std::string& tool, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder);

// Writes an executable shell script that appends its arguments, one per
// line, to `logFile` and exits with 0: a COMSPEC that only logs.
std::filesystem::path WriteLoggingInterpreter(const Workspace& workspace,
                                              const std::filesystem::path& logFile);

}  // namespace updisk::testing
