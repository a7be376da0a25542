#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace updisk::terminal {
namespace {

// A pseudo terminal's two ends; -1 where none could be opened.
struct PseudoTerminal {
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int slave = -1;
};

// In a child process with `signalNumber` ignored from the start: takes the
// terminal into raw mode, is sent the signal, and ends with status 0 if it
// survives it with the signal still ignored.
int StatusAfterIgnoredSignal(int terminalFd, int signalNumber) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(signalNumber, SIG_IGN);
    {
      Terminal terminal(terminalFd, terminalFd);
      terminal.EnterRawMode();
      ::raise(signalNumber);
      // The commands started now inherit what the program started with.
      struct sigaction now {};
      ::sigaction(signalNumber, nullptr, &now);
      if (now.sa_handler != SIG_IGN) ::_exit(4);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(TerminalSignalTest, ASignalIgnoredAtTheStartStaysIgnored) {
  const PseudoTerminal terminal;
  if (terminal.slave < 0) GTEST_SKIP() << "no pseudo terminal here";
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const int status = StatusAfterIgnoredSignal(terminal.slave, signalNumber);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "signal " << signalNumber << ": status " << status;
  }
}

}  // namespace
}  // namespace updisk::terminal
