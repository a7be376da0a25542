// The one owner of the signals that reach the whole process: the break keys
// (SIGINT and SIGQUIT, Ctrl+C and Ctrl+\ at the terminal) and the requests
// to end (SIGTERM and SIGHUP), and the removal of a half-written file when
// one of them ends the program. Nothing else in the programs sets what these
// signals do.
//
// A signal that is ignored when the program starts stays ignored (a program
// started under nohup, or with the break keys ignored, keeps them so), and
// so do the programs it starts. Every other one goes back to its default in
// a started program, since exec resets caught signals.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <span>

namespace updisk::host {

enum class BreakKeys {
  // Caught for the whole run and only noted: the program looks at them
  // where it reads a line, and at no other time do they do anything to it.
  kNoted,
  // Left as found (a break ends the program), except while a program it
  // started runs: that break is the started program's.
  kDefault,
};

// While it lives the signals are the program's: SIGTERM and SIGHUP end it
// as described above, and the break keys are handled as `breakKeys` says.
// When it ends, every one of them does again what it did before, and the
// break keys are handled as before. They nest: the one made last decides.
class SignalsTakenOver {
 public:
  explicit SignalsTakenOver(BreakKeys breakKeys);
  ~SignalsTakenOver();
  SignalsTakenOver(const SignalsTakenOver&) = delete;
  SignalsTakenOver& operator=(const SignalsTakenOver&) = delete;

 private:
  struct sigaction previous_[4];
  BreakKeys previousHandling_;
};

// Whether a break key arrived since the last ClearBreak.
bool BreakNoted();
void ClearBreak();
// Waits until `fd` has input (true) or a break key arrives (false; the
// break stays noted). A break that comes just before the wait begins ends
// it as well.
bool WaitForInputOrBreak(int fd);

// An async-signal-safe function that puts the terminal back; it runs before
// the program ends by SIGTERM or SIGHUP. nullptr for none.
void SetEndHook(void (*hook)());

// The SIGTERM or SIGHUP that arrived while a started program ran; 0 when
// none did.
int EndRequest();

// The end of main: returns `status`, unless a SIGTERM or SIGHUP asked the
// program to end; then it ends by that signal, as it would have without
// waiting for its command (a shell shows 143 for SIGTERM, 129 for SIGHUP).
int EndStatus(int status);

// Lives while this process waits for a program it started (and while it
// gets ready for it and takes back what the program left). Meanwhile the
// break keys do nothing to this process, and SIGTERM and SIGHUP are passed
// on to the started program instead of ending this one; they are held off
// until the program's process id is known (Started).
class StartedProgramSignals {
 public:
  StartedProgramSignals();
  ~StartedProgramSignals();
  StartedProgramSignals(const StartedProgramSignals&) = delete;
  StartedProgramSignals& operator=(const StartedProgramSignals&) = delete;

  // The signal mask the started program begins with: the one this process
  // had before.
  const sigset_t& programMask() const { return outside_; }
  // The signals this process catches now (of the break keys and the
  // requests to end): the started program begins with them at their
  // default, and with every other one as this process has it.
  std::span<const int> programDefaults() const { return {defaults_, defaultCount_}; }
  // The program runs as `pid`: from now on the requests to end go to it.
  void Started(pid_t pid);
  // It has ended (it may not yet be reaped): nothing more is passed on.
  void Ended();

 private:
  sigset_t outside_;
  int defaults_[4] = {};
  std::size_t defaultCount_ = 0;
  bool held_ = true;
};

// While it is armed, a break (SIGINT), SIGTERM or SIGHUP that ends the
// program first removes one half-written host file, then lets the signal end
// the program as it would have. For a program that has not taken over its
// signals (zip2exe): one file at a time, and a signal that was ignored when
// the guard was made stays ignored.
class RemovalOnSignal {
 public:
  RemovalOnSignal();
  ~RemovalOnSignal();
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

  // From now on a signal removes `name` in the host folder `folder`. Made
  // before the file is created, so that no moment is left unguarded; false
  // when the folder cannot be opened.
  bool Arm(const std::filesystem::path& folder, const std::filesystem::path& name);
  // The file is in place under its real name, or gone: nothing to remove.
  void Disarm();

 private:
  struct sigaction previous_[3];
  bool installed_[3] = {};
};

}  // namespace updisk::host
