#include "host/process_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace updisk::host {

namespace {

// What the handlers share with the program: static storage, since a handler
// has nothing else to reach.
volatile std::sig_atomic_t breakNoted = 0;
volatile std::sig_atomic_t endRequest = 0;
// A StartedProgramSignals lives: a request to end waits for the program.
volatile std::sig_atomic_t endsDeferred = 0;
// The started program that requests to end are passed on to; 0 for none.
volatile std::sig_atomic_t startedProgram = 0;
void (*volatile endHook)() = nullptr;

BreakKeys breakHandling = BreakKeys::kNoted;

constexpr int kEndSignals[2] = {SIGTERM, SIGHUP};
// The end signals and the break keys: what SignalsTakenOver gives back.
constexpr int kTakenOverSignals[4] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void NoteBreak(int) {
  breakNoted = 1;
}

// SIGQUIT while the break keys are the program's: nothing happens.
void IgnoreQuit(int) {}

// Puts the terminal back and lets the signal do what it would have done
// without us: it is blocked while its handler runs and arrives on return,
// or at once when this runs outside a handler.
void EndBySignal(int signalNumber) {
  if (void (*hook)() = endHook) hook();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signalNumber, &byDefault, nullptr);
  ::raise(signalNumber);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void OnEndRequest(int signalNumber) {
  const bool first = endRequest == 0;
  if (first) endRequest = signalNumber;
  if (const pid_t program = startedProgram; program > 0) {
    ::kill(program, signalNumber);
    return;
  }
  // Once a request waits for its program the end is under way.
  if (endsDeferred || !first) return;
  EndBySignal(signalNumber);
}

void Handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // A read or wait that a signal interrupts simply goes on (a wait for
  // input with a break is ppoll, which is never resumed).
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
}

bool IgnoredNow(int signalNumber) {
  struct sigaction now {};
  ::sigaction(signalNumber, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// Takes a signal over, unless it is ignored: the program never ignores one
// itself, so an ignored one was so when it started, and stays so.
void HandleUnlessIgnored(int signalNumber, void (*handler)(int)) {
  if (!IgnoredNow(signalNumber)) Handle(signalNumber, handler);
}

// The break keys caught (SIGINT noted, SIGQUIT doing nothing) or back at
// their default.
void CatchBreakKeys(bool caught) {
  HandleUnlessIgnored(SIGINT, caught ? NoteBreak : SIG_DFL);
  HandleUnlessIgnored(SIGQUIT, caught ? IgnoreQuit : SIG_DFL);
}

constexpr int kRemovalSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs, prepared beforehand: it may only call
// async-signal-safe functions.
volatile std::sig_atomic_t armed = 0;
int folderDescriptor = -1;
char fileName[256];

extern "C" void RemoveAndEnd(int signal) {
  if (armed != 0) ::unlinkat(folderDescriptor, fileName, 0);
  // The handler was reset to the default action on entry; the signal is
  // blocked until the handler returns and then ends the program.
  ::raise(signal);
}

}  // namespace

SignalsTakenOver::SignalsTakenOver(BreakKeys breakKeys) : previousHandling_(breakHandling) {
  for (int i = 0; i < 4; ++i) ::sigaction(kTakenOverSignals[i], nullptr, &previous_[i]);
  for (const int signalNumber : kEndSignals) HandleUnlessIgnored(signalNumber, OnEndRequest);
  breakHandling = breakKeys;
  CatchBreakKeys(breakKeys == BreakKeys::kNoted);
}

SignalsTakenOver::~SignalsTakenOver() {
  breakHandling = previousHandling_;
  for (int i = 0; i < 4; ++i) ::sigaction(kTakenOverSignals[i], &previous_[i], nullptr);
}

bool BreakNoted() {
  return breakNoted != 0;
}

void ClearBreak() {
  breakNoted = 0;
}

bool WaitForInputOrBreak(int fd) {
  // The break key is held off from looking at it until the wait begins, and
  // let in only during the wait.
  sigset_t breakKey, outside;
  sigemptyset(&breakKey);
  sigaddset(&breakKey, SIGINT);
  ::sigprocmask(SIG_BLOCK, &breakKey, &outside);
  sigset_t waiting = outside;
  sigdelset(&waiting, SIGINT);
  while (!breakNoted) {
    struct pollfd input {};
    input.fd = fd;
    input.events = POLLIN;
    if (::ppoll(&input, 1, nullptr, &waiting) >= 0 || errno != EINTR) break;
  }
  ::sigprocmask(SIG_SETMASK, &outside, nullptr);
  return !breakNoted;
}

void SetEndHook(void (*hook)()) {
  endHook = hook;
}

int EndRequest() {
  return endRequest;
}

int EndStatus(int status) {
  const int signalNumber = endRequest;
  if (signalNumber == 0) return status;
  std::fflush(nullptr);
  EndBySignal(signalNumber);
  return 128 + signalNumber;  // only when the signal could not end us
}

StartedProgramSignals::StartedProgramSignals() {
  sigset_t ends;
  sigemptyset(&ends);
  for (const int signalNumber : kEndSignals) sigaddset(&ends, signalNumber);
  ::sigprocmask(SIG_BLOCK, &ends, &outside_);
  endsDeferred = 1;
  if (breakHandling == BreakKeys::kDefault) CatchBreakKeys(true);
  for (const int signalNumber : kTakenOverSignals) {
    struct sigaction now {};
    ::sigaction(signalNumber, nullptr, &now);
    if (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN) {
      defaults_[defaultCount_++] = signalNumber;
    }
  }
}

void StartedProgramSignals::Started(pid_t pid) {
  startedProgram = pid;
  if (held_) ::sigprocmask(SIG_SETMASK, &outside_, nullptr);
  held_ = false;
}

void StartedProgramSignals::Ended() {
  startedProgram = 0;
}

StartedProgramSignals::~StartedProgramSignals() {
  startedProgram = 0;
  // A request that came while held off is taken now, and waits.
  if (held_) ::sigprocmask(SIG_SETMASK, &outside_, nullptr);
  endsDeferred = 0;
  if (breakHandling == BreakKeys::kDefault) CatchBreakKeys(false);
  // A break key meanwhile was the program's.
  breakNoted = 0;
}

RemovalOnSignal::RemovalOnSignal() {
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kRemovalSignals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : kRemovalSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    installed_[i] = ::sigaction(kRemovalSignals[i], &action, nullptr) == 0;
  }
}

RemovalOnSignal::~RemovalOnSignal() {
  Disarm();
  for (int i = 0; i < 3; ++i) {
    if (installed_[i]) ::sigaction(kRemovalSignals[i], &previous_[i], nullptr);
  }
}

bool RemovalOnSignal::Arm(const std::filesystem::path& folder, const std::filesystem::path& name) {
  Disarm();
  const std::string text = name.string();
  if (text.size() >= sizeof fileName || text.find('/') != std::string::npos) return false;
  const int descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  folderDescriptor = descriptor;
  std::memcpy(fileName, text.c_str(), text.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
  return true;
}

void RemovalOnSignal::Disarm() {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (folderDescriptor >= 0) {
    ::close(folderDescriptor);
    folderDescriptor = -1;
  }
}

}  // namespace updisk::host
