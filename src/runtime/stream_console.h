// The console when standard input or standard output is redirected: the same
// bytes as on the screen go to standard output (a line end as CR LF; on a
// terminal each byte as its code page 437 glyph in UTF-8), colours and
// clearing write nothing, and lines are read from standard input. Output is
// gathered per line: it goes out at every line end, before every read and
// every command, and when the console ends.
#pragma once

#include <string>

#include "host/process_signals.h"
#include "runtime/console.h"

namespace updisk::runtime {

// Where the cursor column goes after one byte is written at `column`.
int AdvanceColumn(int column, unsigned char byte);

// Ctrl+C at the terminal (SIGINT) while a line is read is the break key:
// ReadLine throws BreakRequested. At any other time it has no effect (the
// break keys are the program's while the console lives, unless they were
// ignored when the program started; see process_signals.h).
class StreamConsole : public Console {
 public:
  StreamConsole(int inputFd, int outputFd);
  ~StreamConsole() override;
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  void SetColours(int, int) override {}
  // Writes nothing; the cursor is in the first column afterwards, as on the
  // screen.
  void ClearScreen() override { column_ = 0; }
  void Write(std::string_view bytes) override;
  void WriteLineEnd() override;
  int Column() const override { return column_; }
  std::string ReadLine() override;
  bool IsInteractive() const override;
  void WaitForKey() override;
  void SuspendForCommand() override { Flush(); }
  void ResumeAfterCommand() override {}

 private:
  // Reads one byte without buffering, so that a command started later reads
  // what follows. Returns -1 at the end of input. When `breakable`, a break
  // key pressed meanwhile throws BreakRequested.
  int ReadByte(bool breakable = false);
  // After a CR: consumes an LF directly behind it.
  void ConsumeLineFeedAfterCarriageReturn();
  // Writes what is gathered.
  void Flush();

  host::SignalsTakenOver signals_{host::BreakKeys::kNoted};
  int inputFd_;
  int outputFd_;
  bool glyphs_;  // the output is a terminal: bytes go out as their glyphs
  std::string pending_;
  int column_ = 0;
  bool skipLeadingLineFeed_ = false;
};

}  // namespace updisk::runtime
