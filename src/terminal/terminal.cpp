#include "terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <string>

#include "host/process_signals.h"

namespace updisk::terminal {

namespace {

// What EnterRawMode changes beyond termios is undone by this: save the
// cursor, scroll the full screen again (that homes the cursor), restore the
// cursor, wrap at the right edge again. Colours and the screen's contents
// stay as they are.
constexpr char kLeaveScreenModes[] =
    "\x1b"
    "7"
    "\x1b[r"
    "\x1b"
    "8"
    "\x1b[?7h";
constexpr char kEnterScreenModes[] = "\x1b[?7l";

// How long the rest of an escape sequence may take to arrive after ESC
// before the ESC counts as the Esc key on its own.
constexpr int kSequenceWaitMs = 50;
// How long the terminal may take to answer a cursor position query.
constexpr int kCursorQueryWaitMs = 1000;

// What putting the modes back needs when a signal ends the program: static
// storage, because a signal handler has nothing else to reach; written only
// with the flag cleared.
struct termios savedModes;
int savedInputFd = -1;
int savedOutputFd = -1;
volatile std::sig_atomic_t modesChanged = 0;
std::terminate_handler previousTerminate = nullptr;

// Async-signal-safe: write and tcsetattr only. Runs before the program ends
// by SIGTERM or SIGHUP.
void PutBackModes() {
  if (!modesChanged) return;
  modesChanged = 0;
  [[maybe_unused]] const ssize_t ignored =
      ::write(savedOutputFd, kLeaveScreenModes, sizeof kLeaveScreenModes - 1);
  ::tcsetattr(savedInputFd, TCSANOW, &savedModes);
}

void RestoreAndTerminate() {
  PutBackModes();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

bool Terminal::IsTerminal(int inputFd, int outputFd) {
  return ::isatty(inputFd) && ::isatty(outputFd);
}

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  modesChanged = 0;
  ::tcgetattr(inputFd_, &savedModes);
  savedInputFd = inputFd_;
  savedOutputFd = outputFd_;
  host::SetEndHook(PutBackModes);
  previousTerminate = std::set_terminate(RestoreAndTerminate);
}

Terminal::~Terminal() {
  RestoreModes();
  host::SetEndHook(nullptr);
  std::set_terminate(previousTerminate);
}

void Terminal::EnterRawMode() {
  if (raw_) return;
  struct termios raw = savedModes;
  // Input: a break condition on the line sends no SIGINT and is not
  // ignored (BRKINT, IGNBRK) but arrives marked as 0xFF 0 0, a byte 0xFF as
  // 0xFF 0xFF (PARMRK), so the break is a key of its own; Enter arrives as
  // the CR the key sends, not turned into LF (ICRNL, INLCR, IGNCR); Ctrl+S
  // and Ctrl+Q are keys, not flow control (IXON); all eight bits of a byte
  // arrive (ISTRIP), unchecked for parity (INPCK).
  raw.c_iflag &= ~(IGNBRK | BRKINT | ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK);
  raw.c_iflag |= PARMRK;
  // Output: bytes go out unchanged; LF is not turned into CR LF (OPOST). The
  // console places the cursor itself.
  raw.c_oflag &= ~OPOST;
  raw.c_cflag &= ~CSIZE;
  raw.c_cflag |= CS8;
  // Keys are not echoed (ECHO, ECHONL): the line editor draws them; they
  // arrive one by one, not a line at a time (ICANON); Ctrl+C, Ctrl+\ and
  // Ctrl+Z are bytes, not signals (ISIG), so a break is the program's to
  // handle; Ctrl+V and Ctrl+O are keys too (IEXTEN).
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // A read waits for at least one byte, with no time limit.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modesChanged = 1;
  ::tcsetattr(inputFd_, TCSADRAIN, &raw);
  raw_ = true;
  Write(kEnterScreenModes);
}

void Terminal::RestoreModes() {
  if (!raw_) return;
  Write(kLeaveScreenModes);
  ::tcsetattr(inputFd_, TCSADRAIN, &savedModes);
  modesChanged = 0;
  raw_ = false;
}

void Terminal::SetScrollRegion(int rows) {
  Write("\x1b[1;" + std::to_string(rows) + "r");
}

void Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(outputFd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal that has gone away loses the text
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

Terminal::ReadResult Terminal::ReadAvailable(int timeoutMs) {
  if (endOfInput_) return ReadResult::kEnd;
  struct pollfd ready {};
  ready.fd = inputFd_;
  ready.events = POLLIN;
  int polled;
  do {
    polled = ::poll(&ready, 1, timeoutMs);
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) return ReadResult::kNothing;
  unsigned char bytes[256];
  ssize_t got;
  do {
    got = ::read(inputFd_, bytes, sizeof bytes);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    endOfInput_ = true;
    return ReadResult::kEnd;
  }
  for (ssize_t i = 0; i < got; ++i) decoder_.Push(bytes[i]);
  CollectKeys();
  return ReadResult::kBytes;
}

void Terminal::CollectKeys() {
  while (auto key = decoder_.Next()) queued_.push_back(*key);
}

std::optional<Key> Terminal::ReadKey() {
  for (;;) {
    while (!queued_.empty()) {
      const Key key = queued_.front();
      queued_.pop_front();
      // A late answer to a query that timed out is no key; the terminal
      // does answer, only slowly, so it is asked again.
      if (key.code != KeyCode::kCursorReport) return key;
      answersQueries_ = true;
    }
    if (endOfInput_) {
      decoder_.Expire();
      CollectKeys();
      if (queued_.empty()) return std::nullopt;
      continue;
    }
    // Inside an escape sequence the rest comes at once or not at all.
    const int wait = decoder_.Pending() ? kSequenceWaitMs : -1;
    if (ReadAvailable(wait) == ReadResult::kNothing) {
      decoder_.Expire();
      CollectKeys();
    }
  }
}

void Terminal::ReadTypeahead() {
  while (ReadAvailable(0) == ReadResult::kBytes) {
  }
}

void Terminal::DiscardInput() {
  ::tcflush(inputFd_, TCIFLUSH);
  decoder_.Expire();
  while (decoder_.Next()) {
  }
  queued_.clear();
}

std::optional<Key> Terminal::QueryCursorPosition() {
  // A terminal that left one query unanswered is not asked again: each
  // question would cost the whole wait.
  if (!answersQueries_) return std::nullopt;
  Write("\x1b[6n");
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCursorQueryWaitMs);
  for (;;) {
    for (auto it = queued_.begin(); it != queued_.end(); ++it) {
      if (it->code == KeyCode::kCursorReport) {
        const Key report = *it;
        queued_.erase(it);
        return report;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      answersQueries_ = false;
      return std::nullopt;
    }
    if (ReadAvailable(static_cast<int>(left)) == ReadResult::kEnd) return std::nullopt;
  }
}

TerminalSize Terminal::QuerySize() const {
  struct winsize size {};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) != 0) return {};
  return TerminalSize{size.ws_row, size.ws_col};
}

}  // namespace updisk::terminal
