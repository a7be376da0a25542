#include "system/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace updisk::system {
namespace {

// In a child process with `signalNumber` ignored from the start: takes a
// pseudo terminal into raw mode, is sent the signal, and ends with status 0
// if it survives it.
int StatusAfterIgnoredSignal(int signalNumber) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(signalNumber, SIG_IGN);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(3);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) ::_exit(3);
    {
      Terminal terminal(slave, slave);
      terminal.EnterRawMode();
      ::raise(signalNumber);
      // During a command the signal is still the one the program started with.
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
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const int status = StatusAfterIgnoredSignal(signalNumber);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "signal " << signalNumber << ": status " << status;
  }
}

}  // namespace
}  // namespace updisk::system
