// The console: the text screen and the keyboard. The program reaches them only
// through this interface, so tests drive it with a scripted fake, redirected
// standard input and output get a plain stream implementation, and a real
// terminal gets the full screen and line editor.
#pragma once

#include <string>
#include <string_view>

namespace updisk::runtime {

class Console {
 public:
  static constexpr int kWidth = 80;
  static constexpr int kMaxLineLength = 255;

  virtual ~Console() = default;

  // Colours of the 16-colour text palette for everything printed from now on.
  virtual void SetColours(int foreground, int background) = 0;
  // Blanks all 25 rows in the current colours and homes the cursor.
  virtual void ClearScreen() = 0;
  // Writes bytes at the cursor. Controls act as on the screen (7 beeps, 9
  // tabs, 10 and 13 are line ends, ...). No wrap rule is applied here; see
  // PrintText in console_output.h.
  virtual void Write(std::string_view bytes) = 0;
  // Moves to column 0 of the next row (CR LF when output is redirected).
  virtual void WriteLineEnd() = 0;
  // The cursor column, counted from 0.
  virtual int Column() const = 0;

  // Reads one typed line of at most 255 characters and echoes a line end.
  // Throws RuntimeError 62 at the end of redirected input and BreakRequested
  // when the operator breaks.
  virtual std::string ReadLine() = 0;

  // True when neither standard input nor standard output is redirected.
  virtual bool IsInteractive() const = 0;
  // "Hit any key" wait: empties the keyboard buffer, waits for one key (not
  // echoed), empties the buffer again.
  virtual void WaitForKey() = 0;

  // Around every command the program runs: the command owns the console in
  // between. Resume re-reads where the command left the cursor.
  virtual void SuspendForCommand() = 0;
  virtual void ResumeAfterCommand() = 0;
};

}  // namespace updisk::runtime
