#include "host/host_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <span>

#include "host/beneath.h"
#include "host/process_signals.h"

extern char** environ;

namespace updisk::host {

namespace fs = std::filesystem;

namespace {

// What the started program gets before exec, prepared beforehand: between
// vfork and exec the child runs in this process's memory and may only make
// system calls.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* environment;
  int folder;
  int inherited;
  const sigset_t* mask;
  std::span<const int> defaults;
};

// Starts the program, or gives the host's reason it could not be started
// (the exec's own error among them). Every signal is blocked while the child
// shares this process's memory, so no handler of ours runs in it; the child
// puts only the signals we catch back to their default (exec would reset
// them too, but only after the mask let them in) and then takes the
// program's mask. Every other disposition, an ignored signal above all,
// the program inherits. A C library's spawn would visit every signal there
// is in each child, twice.
HostResult<pid_t> StartChild(const ChildStart& child) {
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  volatile int failure = 0;
  const pid_t pid = ::vfork();
  if (pid == 0) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signalNumber : child.defaults) ::sigaction(signalNumber, &byDefault, nullptr);
    ::sigprocmask(SIG_SETMASK, child.mask, nullptr);
    // The descriptor is inherited under its own number: close-on-exec is
    // cleared in the child only, whose descriptor table is its own.
    if ((child.inherited < 0 || ::fcntl(child.inherited, F_SETFD, 0) == 0) &&
        (child.folder < 0 || ::fchdir(child.folder) == 0)) {
      ::execve(child.program, child.argv, child.environment);
    }
    failure = errno;
    ::_exit(127);
  }
  const int forkError = pid < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (forkError != 0) return HostError{forkError};
  if (const int error = failure; error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return HostError{error};
  }
  return pid;
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// Waits until the program has ended, without reaping it, so that a request
// to end that comes meanwhile never reaches another process of its number.
void WaitUntilEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

}  // namespace

ProgramEnvironment::ProgramEnvironment() {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries_.emplace_back(*entry);
  }
}

void ProgramEnvironment::Set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& existing : entries_) {
    if (existing.size() > name.size() && existing.starts_with(name) &&
        existing[name.size()] == '=') {
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

char* const* ProgramEnvironment::Entries() {
  pointers_.clear();
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
  return pointers_.data();
}

HostRun RunHostProgram(const ProgramStart& start) {
  // An argument holding a NUL byte would reach the program cut short.
  for (const std::string& argument : start.arguments) {
    if (argument.find('\0') != std::string::npos) return HostError{EINVAL};
  }
  std::vector<std::string> argumentCopies = start.arguments;
  std::vector<char*> argv;
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Output written so far must come before the program's own.
  std::cout.flush();
  std::fflush(nullptr);

  StartedProgramSignals signals;
  const auto started = StartChild(
      ChildStart{start.program.c_str(), argv.data(),
                 start.environment != nullptr ? start.environment : environ, start.folder,
                 start.inherited, &signals.programMask(), signals.programDefaults()});
  if (!started) return started.error();
  const pid_t pid = *started;
  signals.Started(pid);
  WaitUntilEnded(pid);
  signals.Ended();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitStatusOf(status);
}

fs::path RunningProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

std::vector<fs::path> ListedProgramFolders(std::string_view listText,
                                           const fs::path& startDirectory) {
  std::vector<fs::path> folders;
  while (!listText.empty()) {
    const std::size_t end = std::min(listText.find(';'), listText.size());
    const std::string_view folder = listText.substr(0, end);
    if (!folder.empty()) folders.push_back((startDirectory / folder).lexically_normal());
    listText.remove_prefix(std::min(end + 1, listText.size()));
  }
  return folders;
}

}  // namespace updisk::host
