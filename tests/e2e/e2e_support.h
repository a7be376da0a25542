// Support for end-to-end tests: a temporary workspace folder, and running a
// built program in it with given standard input, environment and start
// folder, capturing its output and exit status.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// The names of the entries in a host folder, as the host spells them.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

// True for the name of a release record's file, in either case:
// updisk-YYYYMMDD-HHMMSS.json or .html, perhaps with "-2" and so on.
bool IsReleaseRecordName(const std::string& name);
// `names` without those of release records.
std::set<std::string> WithoutReleaseRecord(std::set<std::string> names);
// The release records (STEM.json) in a host folder, in the order of their names.
std::vector<std::filesystem::path> ReleaseRecordsIn(const std::filesystem::path& folder);

// Puts back, when it ends, this process's working directory and the
// environment variables named, each set to what it was or unset as it was:
// the tests run in one process, and what one test changes there the next
// would find.
class ProcessGuard {
 public:
  explicit ProcessGuard(std::initializer_list<const char*> variables);
  ~ProcessGuard();
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

 private:
  std::filesystem::path workingDirectory_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct ProgramRun {
  std::string output;       // standard output
  std::string errorOutput;  // standard error
  int exitStatus = -1;      // -1 when it did not exit normally
};

// This process's environment ("NAME=value" entries) without those that `drop`
// picks.
std::vector<std::string> EnvironmentWithout(const std::function<bool(std::string_view)>& drop);

// `size` bytes of pseudo-random data, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

// Starts `argv` (its first entry the program, looked up on the PATH unless
// it names a path) with the environment `env`, in `folder` (this process's
// own when empty), with its standard input, output and error on `in`, `out`
// and `err` (-1: this process's own). The descriptors given, and all others
// the program should not keep, are opened close-on-exec. Returns the
// program's process id; a program that cannot start ends with 126 (no
// folder) or 127 (no program).
pid_t StartProgram(std::vector<std::string> argv, std::vector<std::string> env,
                   const std::filesystem::path& folder, int in, int out, int err);

// Waits for a started program to end; returns its wait status.
int WaitForProgram(pid_t program);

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

// Lines as standard input holds them: each one followed by a line end.
std::string TypedLines(const std::vector<std::string>& lines);

// What the dialogue offers: the remembered drives, and the current
// directory it shows before it asks for the subdirectory.
struct DialogueOffers {
  std::string source = "C:";
  std::string destination = "A:";
  std::string currentDirectory = "\\APP";
};

// What a redirected console shows of the nine questions answered with the
// nine `typed` answers: each question with its answer echoed, then CR LF.
std::string DialogueTranscript(const std::vector<std::string>& typed,
                               const DialogueOffers& offers = {});

// Writes sound disk archives MAIN<first>.ZIP to MAIN<last>.ZIP into
// `folder` below the workspace's root, each holding one small file: what a
// run finds before its first diskette when every archive is ready.
void WriteDiskArchives(const Workspace& workspace, const std::filesystem::path& folder,
                       const std::string& mainName, int first, int last);

// Writes an executable shell script that appends its arguments, one per
// line, to `logFile` and exits with 0: a COMSPEC that only logs.
std::filesystem::path WriteLoggingInterpreter(const Workspace& workspace,
                                              const std::filesystem::path& logFile);

}  // namespace updisk::testing
