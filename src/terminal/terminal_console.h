// The console on a real terminal: the DOS text screen of 80 columns and 25
// rows drawn with ANSI/VT sequences. It keeps its own model of the screen
// (cursor row and column, colours, the key line) and draws through the
// Terminal. Rows 1 to 24 are the text window, which scrolls; row 25 is the
// key line, blank unless the operator shows it with Ctrl+T while typing.
// What is drawn is gathered per line: it goes to the terminal at every line
// end, before every read and every command, and when the console ends.
//
// A smaller terminal still works: on one narrower than 80 columns each row is
// cut at the terminal's right edge (the program still lays out 80 columns);
// on one shorter than 25 rows the text window is the terminal's rows less
// the last one, which is the key line.
#pragma once

#include <string>

#include "runtime/console.h"
#include "terminal/line_editor.h"
#include "terminal/terminal.h"

namespace updisk::terminal {

class TerminalConsole : public runtime::Console {
 public:
  TerminalConsole(int inputFd, int outputFd);
  ~TerminalConsole() override;

  void SetColours(int foreground, int background) override;
  void ClearScreen() override;
  void Write(std::string_view bytes) override;
  void WriteLineEnd() override;
  int Column() const override { return column_; }
  std::string ReadLine() override;
  bool IsInteractive() const override { return true; }
  void WaitForKey() override;
  void SuspendForCommand() override;
  void ResumeAfterCommand() override;

 private:
  // Where a line being edited lies on the screen.
  struct LineView {
    int startRow;
    int startColumn;
    std::size_t drawnLength = 0;
  };

  // Takes the terminal's size; true when it changed.
  bool LearnScreenSize();
  // Asks where the terminal's cursor is, brings it into the text window
  // with a line end when it is below, limits scrolling to the window and
  // takes up the program's colours again.
  void AdoptTerminalCursor();

  void Emit(std::string_view bytes) { pending_ += bytes; }
  void Flush();
  void MoveTerminalCursor(int row, int column);
  std::string ColourSequence() const;

  void PutGlyph(unsigned char byte);
  void PutControl(unsigned char byte);
  void NextLine();
  // Scrolls the text window up by `rows` rows.
  void ScrollWindow(int rows);

  void DrawKeyLine();
  void EraseKeyLine();
  void DrawLine(const LineState& state, LineView& view);

  Terminal terminal_;
  std::string pending_;  // drawn bytes not yet written
  int row_ = 0;          // the cursor, from 0
  int column_ = 0;
  int screenRows_ = 25;      // rows in use: 25, or fewer on a short terminal
  int terminalRows_ = 25;    // the terminal's own rows, 25 or more
  int textRows_ = 24;        // the text window: all rows but the last
  int visibleColumns_ = 80;  // 80, or fewer on a narrow terminal
  int foreground_ = -1;      // -1 until colours are set
  int background_ = -1;
  bool keyLineShown_ = false;
  bool insertMode_ = false;  // as the key line shows it
};

}  // namespace updisk::terminal
