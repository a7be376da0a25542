#include "runtime/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace updisk::runtime {

namespace fs = std::filesystem;

namespace {

// SIGINT and SIGQUIT ignored while a child runs, put back on every way out.
class IgnoreBreakSignals {
 public:
  IgnoreBreakSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoreBreakSignals() {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoreBreakSignals(const IgnoreBreakSignals&) = delete;
  IgnoreBreakSignals& operator=(const IgnoreBreakSignals&) = delete;

  // In the child, before it executes: the dispositions from before.
  void RestoreInChild() const {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

}  // namespace

HostRun RunHostProgram(const fs::path& program, const std::vector<std::string>& arguments) {
  // An argument holding a NUL byte would reach the program cut short.
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return HostRun{EINVAL, 0};
  }
  // Everything for the child is prepared before the fork: after it, only
  // async-signal-safe calls.
  const std::string programText = program.string();
  std::vector<std::string> argumentCopies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Output written so far must come before the program's own.
  std::cout.flush();
  std::fflush(nullptr);

  // The child reports a failed exec by writing errno into a pipe that
  // closes by itself when the exec succeeds.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return HostRun{errno, 0};

  HostRun run;
  {
    IgnoreBreakSignals ignoring;
    const pid_t child = ::fork();
    if (child < 0) {
      run.startError = errno;
      ::close(report[0]);
      ::close(report[1]);
      return run;
    }
    if (child == 0) {
      ::close(report[0]);
      ignoring.RestoreInChild();
      ::execv(programText.c_str(), argv.data());
      const int error = errno;
      [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
      run.startError = error != 0 ? error : ENOEXEC;
      return run;
    }
    if (WIFEXITED(status)) {
      run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      run.exitStatus = 128 + WTERMSIG(status);
    } else {
      run.exitStatus = 255;
    }
  }
  return run;
}

fs::path RunningProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

void FollowCurrentDirectory(const system::DosSystem& dos) {
  if (const auto folder = dos.CurrentHostFolder()) {
    // A folder that cannot be entered (a drive without its folder) leaves
    // the working directory where it was.
    [[maybe_unused]] const int ignored = ::chdir(folder->c_str());
  }
}

void ExportDriveTable(const system::DriveTable& drives) {
  std::string table;
  for (const char letter : drives.Letters()) {
    const fs::path& host = drives.HostPath(letter);
    // A path holding the separator cannot be written into the table; that
    // drive is left out rather than written wrongly.
    if (host.empty() || host.string().find(';') != std::string::npos) continue;
    if (!table.empty()) table += ';';
    table += letter;
    table += '=';
    table += host.string();
  }
  if (!table.empty()) ::setenv(system::kDrivesVariable, table.c_str(), 1);
}

PrivateStateFile::PrivateStateFile() {
  if (const char* previous = std::getenv(system::kStateVariable)) previous_ = previous;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path folder = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
  std::string pattern = (folder / "updisk-state-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return;
  ::close(fd);
  path_ = pattern;
  ::setenv(system::kStateVariable, path_.c_str(), 1);
}

PrivateStateFile::~PrivateStateFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  if (previous_) {
    ::setenv(system::kStateVariable, previous_->c_str(), 1);
  } else {
    ::unsetenv(system::kStateVariable);
  }
}

void LoadCommandState(const fs::path& file, system::DosSystem& dos) {
  if (file.empty()) return;
  system::SharedState state = dos.state();
  if (!system::LoadStateFile(file, state)) return;
  if (!dos.DriveFor(state.currentDrive).ok()) return;
  dos.state() = state;
}

}  // namespace updisk::runtime
