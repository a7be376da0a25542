#include "runtime/host_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "host/beneath.h"
#include "host/process_signals.h"

extern char** environ;

namespace updisk::runtime {

namespace fs = std::filesystem;

namespace {

// What posix_spawn is told to do in the child, released on every way out.
class SpawnSetup {
 public:
  explicit SpawnSetup(const ProgramStart& start, const sigset_t& mask) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The descriptor is inherited under its own number (dup2 onto itself
    // clears close-on-exec in the child only).
    if (start.inherited >= 0) {
      ::posix_spawn_file_actions_adddup2(&actions_, start.inherited, start.inherited);
    }
    if (start.folder >= 0) ::posix_spawn_file_actions_addfchdir_np(&actions_, start.folder);
    // The program starts with the signal mask this process had before the
    // requests to end were held off for it.
    ::posix_spawnattr_setsigmask(&attributes_, &mask);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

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

std::string JoinedFolders(const std::vector<fs::path>& folders) {
  std::string text;
  for (const fs::path& folder : folders) {
    // A folder holding the separator cannot be listed; it is left out
    // rather than listed wrongly.
    if (folder.string().find(';') != std::string::npos) continue;
    if (!text.empty()) text += ';';
    text += folder.string();
  }
  return text;
}

std::string DriveTableText(const system::DriveTable& drives) {
  std::string table;
  for (const char letter : drives.Letters()) {
    const fs::path& host = drives.HostPath(letter);
    if (host.empty() || host.string().find(';') != std::string::npos) continue;
    if (!table.empty()) table += ';';
    table += letter;
    table += '=';
    table += host.string();
  }
  return table;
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
    if (argument.find('\0') != std::string::npos) return system::HostError{EINVAL};
  }
  std::vector<std::string> argumentCopies = start.arguments;
  std::vector<char*> argv;
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Output written so far must come before the program's own.
  std::cout.flush();
  std::fflush(nullptr);

  system::StartedProgramSignals signals;
  const SpawnSetup setup(start, signals.programMask());
  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, start.program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                    start.environment != nullptr ? start.environment : environ);
  if (error != 0) return system::HostError{error};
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

ProgramLauncher::ProgramLauncher(const system::DriveTable& drives, const fs::path& startDirectory) {
  const std::string table = DriveTableText(drives);
  if (!table.empty()) environment_.Set(system::kDrivesVariable, table);
  if (const char* listed = std::getenv(kProgramFoldersVariable)) {
    environment_.Set(kProgramFoldersVariable,
                     JoinedFolders(ListedProgramFolders(listed, startDirectory)));
  }
}

HostRun ProgramLauncher::Run(system::DosSystem& dos, const fs::path& program,
                             const std::vector<std::string>& arguments) {
  if (auto handed = state_.Hand(dos.state()); !handed) return handed.error();
  environment_.Set(system::kStateVariable, state_.name());
  // The program starts in the DOS current directory, opened below the
  // drive's folder (or, where there is none, in this process's own); one
  // that cannot be opened so, a way out among them, starts nothing.
  auto folder = dos.OpenCurrentHostFolder();
  if (!folder) return folder.error();
  const HostRun run = RunHostProgram(
      ProgramStart{program, arguments, environment_.Entries(), folder->get(), state_.descriptor()});
  if (run.ok()) {
    auto left = state_.TakeBack();
    if (left && dos.DriveFor(left->currentDrive).ok()) dos.state() = std::move(*left);
  }
  if (const int signalNumber = system::EndRequest()) throw system::EndRequested{signalNumber};
  return run;
}

}  // namespace updisk::runtime
