#include <gtest/gtest.h>

#include <csignal>

#include "host/process_signals.h"

namespace updisk::host {
namespace {

using Handler = void (*)(int);

Handler HandlerOf(int signalNumber) {
  struct sigaction now {};
  ::sigaction(signalNumber, nullptr, &now);
  return now.sa_handler;
}

constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The test process's own actions, as the test runner left them.
struct Actions {
  Actions() {
    for (int i = 0; i < 4; ++i) handlers[i] = HandlerOf(kSignals[i]);
  }
  bool operator==(const Actions&) const = default;
  Handler handlers[4];
};

// A guard inside another gives back the outer one's actions and its way of
// handling the break keys; the outer one gives back the process's own.
TEST(SignalsTakenOver, NestedGuardsGiveBackWhatTheyFound) {
  const Actions before;
  {
    const SignalsTakenOver outer(BreakKeys::kDefault);
    EXPECT_NE(HandlerOf(SIGTERM), before.handlers[2]);
    EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
    const Actions outside;
    {
      const SignalsTakenOver inner(BreakKeys::kNoted);
      EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);
      EXPECT_NE(HandlerOf(SIGQUIT), SIG_DFL);
    }
    EXPECT_EQ(Actions(), outside);
    // The break keys are handled as the outer guard says again: caught only
    // while a started program runs.
    {
      const StartedProgramSignals started;
      EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);
    }
    EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
  }
  EXPECT_EQ(Actions(), before);
}

}  // namespace
}  // namespace updisk::host
