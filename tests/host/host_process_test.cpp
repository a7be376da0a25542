#include "host/host_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>

#include "e2e/e2e_support.h"
#include "host/process_signals.h"

namespace updisk::host {
namespace {

// Puts a signal's action and this thread's mask back when the test ends.
class SignalGuard {
 public:
  SignalGuard() {
    for (const int signalNumber : kWatched)
      ::sigaction(signalNumber, nullptr, &saved_[Index(signalNumber)]);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
  }
  ~SignalGuard() {
    for (const int signalNumber : kWatched)
      ::sigaction(signalNumber, &saved_[Index(signalNumber)], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

  static constexpr int kWatched[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};

 private:
  static std::size_t Index(int signalNumber) {
    for (std::size_t i = 0; i < std::size(kWatched); ++i) {
      if (kWatched[i] == signalNumber) return i;
    }
    return 0;
  }
  struct sigaction saved_[std::size(kWatched)];
  sigset_t mask_;
};

// The masks a process's status shows ("SigBlk", "SigIgn", "SigCgt").
std::uint64_t MaskOf(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field + ":"))
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << field << " missing in " << status;
  return 0;
}

bool Has(std::uint64_t mask, int signalNumber) {
  return (mask >> (signalNumber - 1)) & 1;
}

HostRun RunShell(const std::string& script, const std::string& argument, int folder = -1,
                 int inherited = -1) {
  return RunHostProgram(
      ProgramStart{"/bin/sh", {"sh", "-c", script, argument}, nullptr, folder, inherited});
}

// The signals this process catches start at their default in the program;
// an ignored one stays ignored, and the mask is the one from before the
// requests to end were held off. This process gets its own mask back.
TEST(RunHostProgram, StartsWithOnlyTheCaughtSignalsAtTheirDefault) {
  const testing::Workspace workspace;
  const SignalGuard guard;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, nullptr);
  ::sigaction(SIGHUP, &ignore, nullptr);  // as under nohup
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &before);

  const host::SignalsTakenOver takenOver(host::BreakKeys::kNoted);
  const auto run =
      RunShell("exec cat /proc/self/status >\"$0\"", (workspace.root() / "status").string());
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(*run, 0);
  const std::string status = workspace.ReadFile("status");

  EXPECT_EQ(MaskOf(status, "SigCgt"), 0u);
  const std::uint64_t ignored = MaskOf(status, "SigIgn");
  const std::uint64_t mask = MaskOf(status, "SigBlk");
  struct Case {
    int signalNumber;
    bool ignored;
    bool blocked;
  };
  for (const Case& c :
       {Case{SIGINT, false, false}, Case{SIGQUIT, false, false}, Case{SIGTERM, false, false},
        Case{SIGHUP, true, false}, Case{SIGUSR1, true, false}, Case{SIGUSR2, false, true}}) {
    EXPECT_EQ(Has(ignored, c.signalNumber), c.ignored) << strsignal(c.signalNumber);
    EXPECT_EQ(Has(mask, c.signalNumber), c.blocked) << strsignal(c.signalNumber);
  }

  sigset_t after;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (const int signalNumber : SignalGuard::kWatched) {
    EXPECT_EQ(sigismember(&after, signalNumber), sigismember(&before, signalNumber))
        << strsignal(signalNumber);
  }
}

// The program starts in its folder with its descriptor open under the same
// number, and its exit status comes back.
TEST(RunHostProgram, StartsInItsFolderWithItsDescriptor) {
  const testing::Workspace workspace;
  const int folder =
      ::open(workspace.MakeFolder("start").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int inherited = ::open(workspace.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_GE(inherited, 0);
  const auto run = RunShell(
      "pwd >\"$0\"; test -e /proc/self/fd/" + std::to_string(inherited) + "; exit $((3 + $?))",
      (workspace.root() / "where").string(), folder, inherited);
  ::close(folder);
  ::close(inherited);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(*run, 3);
  EXPECT_EQ(workspace.ReadFile("where"), (workspace.root() / "start").string() + "\n");
}

// What cannot be started starts nothing and gives the host's reason.
TEST(RunHostProgram, GivesTheReasonAProgramCannotStart) {
  const testing::Workspace workspace;
  workspace.WriteFile("plain", "not a program");
  struct Case {
    std::filesystem::path program;
    int folder;
    int error;
  };
  // Not a folder to start in.
  const int file = ::open((workspace.root() / "plain").c_str(), O_PATH | O_CLOEXEC);
  for (const Case& c :
       {Case{workspace.root() / "missing", -1, ENOENT},
        Case{workspace.root() / "plain", -1, EACCES}, Case{"/bin/true", file, ENOTDIR}}) {
    const auto run = RunHostProgram(ProgramStart{c.program, {"x"}, nullptr, c.folder, -1});
    ASSERT_FALSE(run.ok()) << c.program;
    EXPECT_EQ(run.error().number, c.error) << c.program;
  }
  ::close(file);
}

}  // namespace
}  // namespace updisk::host
