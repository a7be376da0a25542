// The one owner of the terminal's modes: the only code that changes them. It
// switches the terminal into raw mode and back, reads keys, writes bytes,
// asks the terminal where its cursor is and how large it is.
//
// The modes found when it is created are put back on every way out: when it
// is destroyed (the normal end and every end that unwinds through the run),
// when the program is terminated by SIGTERM or SIGHUP, and when it dies of an
// exception that nothing caught. Only one Terminal may exist at a time, since
// the end by a signal reaches the saved modes through static storage. While
// it lives the break keys are the program's (see process_signals.h).
#pragma once

#include <deque>
#include <optional>
#include <string_view>

#include "host/process_signals.h"
#include "terminal/key_decoder.h"

namespace updisk::terminal {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

class Terminal {
 public:
  // True when both descriptors are terminals.
  static bool IsTerminal(int inputFd, int outputFd);

  // Remembers the modes of the terminal and installs the handlers that put
  // them back. The terminal stays as it is until EnterRawMode.
  Terminal(int inputFd, int outputFd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Keys come one by one, unechoed, with the break keys as keys (Ctrl+C a
  // plain byte, a break condition marked); the terminal does not wrap at its
  // right edge by itself.
  void EnterRawMode();
  // Back to the modes found at the start (echo, line input, signals from the
  // keyboard, the full screen for scrolling, wrapping at the right edge).
  void RestoreModes();
  // Limits scrolling to rows 1 to `rows` (moves the terminal's cursor home).
  void SetScrollRegion(int rows);

  void Write(std::string_view bytes);

  // Waits for the next key. Returns nothing when the terminal has gone away
  // (end of input).
  std::optional<Key> ReadKey();
  // Takes in the keys already typed, without waiting.
  void ReadTypeahead();
  // Drops the keys typed so far, in the terminal and in this object.
  void DiscardInput();
  // The keys read ahead and not yet handed out (so they can be filtered).
  std::deque<Key>& queuedKeys() { return queued_; }

  // Asks the terminal where its cursor is (rows and columns from 1); nothing
  // when it does not answer in time. Keys typed meanwhile are kept. After a
  // query that went unanswered nothing more is asked (and nothing waited
  // for) until a late answer shows that the terminal does answer.
  std::optional<Key> QueryCursorPosition();
  // The size of the terminal; 0 for what it does not tell.
  TerminalSize QuerySize() const;

 private:
  enum class ReadResult { kBytes, kNothing, kEnd };
  // Reads what has arrived into the decoder and the queue; waits up to
  // `timeoutMs` for the first byte (-1: no limit).
  ReadResult ReadAvailable(int timeoutMs);
  // Moves the decoder's complete keys into the queue.
  void CollectKeys();

  // The break keys are the program's; they arrive as keys in raw mode.
  host::SignalsTakenOver signals_{host::BreakKeys::kNoted};
  int inputFd_;
  int outputFd_;
  bool raw_ = false;
  bool endOfInput_ = false;
  bool answersQueries_ = true;
  KeyDecoder decoder_;
  std::deque<Key> queued_;
};

}  // namespace updisk::terminal
