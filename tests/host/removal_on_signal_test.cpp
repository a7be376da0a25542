/*
 * Tests that a file named to a RemovalOnSignal guard is deleted when a signal ends the process,
 * and kept when the guard was disarmed or destroyed or the signal is ignored. Each scenario runs
 * in a forked child, because the raised signal is expected to end the process. The parent then
 * compares how the child ended and looks for the file in the workspace folder that both processes
 * see.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "e2e/e2e_support.h"
#include "host/process_signals.h"

namespace updisk::host {
namespace {

// Runs `body` in a child process and gives how it ended: the signal that
// ended it, or 1000 plus its exit status.
int EndOfChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // A body that returns is followed by _exit, so the child never goes on into the rest of the
    // test or runs destructors on its copy of the parent's objects.
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

class RemovalOnSignalTest : public ::testing::Test {
 protected:
  RemovalOnSignalTest() { workspace_.WriteFile("NAME1.$$$", "half a program"); }
  bool Left() const { return workspace_.Exists("NAME1.$$$"); }

  testing::Workspace workspace_;
};

TEST_F(RemovalOnSignalTest, ABreakOrATerminationRemovesTheFileAndStillEndsTheProgram) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Written again each round, since the child of the round before removed it.
    workspace_.WriteFile("NAME1.$$$", "half a program");
    const int end = EndOfChild([&] {
      RemovalOnSignal removal;
      removal.Arm(workspace_.root(), "NAME1.$$$");
      ::raise(signal);
    });
    EXPECT_EQ(end, signal);
    EXPECT_FALSE(Left()) << signal;
  }
}

TEST_F(RemovalOnSignalTest, NothingIsRemovedWhenDisarmedOrGone) {
  EXPECT_EQ(EndOfChild([&] {
              RemovalOnSignal removal;
              removal.Arm(workspace_.root(), "NAME1.$$$");
              removal.Disarm();
              ::raise(SIGTERM);
            }),
            SIGTERM);
  EXPECT_TRUE(Left());
  // Once the guard is gone, the signal's own action is back.
  EXPECT_EQ(EndOfChild([&] {
              {
                RemovalOnSignal removal;
                removal.Arm(workspace_.root(), "NAME1.$$$");
              }
              ::raise(SIGINT);
            }),
            SIGINT);
  EXPECT_TRUE(Left());
}

TEST_F(RemovalOnSignalTest, AnIgnoredSignalStaysIgnored) {
  EXPECT_EQ(EndOfChild([&] {
              ::signal(SIGHUP, SIG_IGN);
              // Built after SIG_IGN is set, so the guard finds the signal already ignored. The
              // raise then returns and the body reaches _exit(7), which EndOfChild reports as 1000
              // + 7.
              RemovalOnSignal removal;
              removal.Arm(workspace_.root(), "NAME1.$$$");
              ::raise(SIGHUP);
              ::_exit(7);
            }),
            1007);
  EXPECT_TRUE(Left());
}

}  // namespace
}  // namespace updisk::host
