#include "terminal/terminal_console.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "dos/code_page.h"
#include "runtime/run_time_error.h"

namespace updisk::terminal {

namespace {

constexpr int kScreenRows = 25;
// The short pause before "Hit any key" takes a key, so that a key pressed in
// the moment the run ended does not end the wait unseen.
constexpr auto kKeyWaitPause = std::chrono::milliseconds(200);

constexpr unsigned char kBreakByte = 3;  // Ctrl+C

// The text palette numbers its colours blue, green, red (1, 2, 4); SGR
// numbers them red, green, blue. 0 to 7 are the normal colours, 8 to 15 the
// bright ones (10, light green, is 92).
int AnsiColour(int colour) {
  constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOrder[colour & 7];
}

int ForegroundParameter(int colour) {
  colour &= 15;
  return (colour < 8 ? 30 : 90) + AnsiColour(colour);
}

int BackgroundParameter(int colour) {
  colour &= 15;
  return (colour < 8 ? 40 : 100) + AnsiColour(colour);
}

}  // namespace

TerminalConsole::TerminalConsole(int inputFd, int outputFd) : terminal_(inputFd, outputFd) {
  terminal_.EnterRawMode();
  LearnScreenSize();
  AdoptTerminalCursor();
  Flush();
}

TerminalConsole::~TerminalConsole() {
  Flush();
  // The terminal's modes go back as terminal_ ends; colours and the screen
  // stay as the program left them.
}

bool TerminalConsole::LearnScreenSize() {
  const TerminalSize size = terminal_.QuerySize();
  const int rows = size.rows > 0 ? std::min(size.rows, kScreenRows) : kScreenRows;
  const int columns = size.columns > 0 ? std::min(size.columns, runtime::Console::kWidth)
                                       : runtime::Console::kWidth;
  const int textRows = std::max(1, rows - 1);
  const bool changed = rows != screenRows_ || columns != visibleColumns_ || textRows != textRows_;
  screenRows_ = rows;
  terminalRows_ = std::max(size.rows, rows);
  textRows_ = textRows;
  visibleColumns_ = columns;
  row_ = std::min(row_, textRows_ - 1);
  return changed;
}

void TerminalConsole::AdoptTerminalCursor() {
  Flush();
  auto report = terminal_.QueryCursorPosition();
  // A report can say anything (one typed or pasted by hand arrives alike);
  // the cursor is on the terminal's own rows.
  if (report) report->row = std::min(report->row, terminalRows_);
  // Whatever colours a command left, the program's own apply from here on,
  // also to the rows that a line end brings in.
  Emit(ColourSequence());
  if (report && report->row > textRows_) {
    // Left below the text window: a line end. The terminal still scrolls as
    // a whole here. It scrolls until the cursor's row is the window's last
    // but one; the line end's new row is then the window's last.
    const int rows = report->row - (textRows_ - 1);
    Emit("\x1b[" + std::to_string(terminalRows_) + ";1H");
    Emit(std::string(static_cast<std::size_t>(rows), '\n'));
    Flush();
    terminal_.SetScrollRegion(textRows_);
    row_ = textRows_ - 1;
    column_ = 0;
    // On a terminal taller than the screen these rows held what stood below
    // the cursor.
    if (!keyLineShown_) EraseKeyLine();
    MoveTerminalCursor(row_, 0);
    Emit("\x1b[2K");
    return;
  }
  terminal_.SetScrollRegion(textRows_);
  if (report) {
    row_ = report->row - 1;
    column_ = std::min(report->column - 1, runtime::Console::kWidth - 1);
  }
  MoveTerminalCursor(row_, column_);
}

void TerminalConsole::Flush() {
  if (pending_.empty()) return;
  terminal_.Write(pending_);
  pending_.clear();
}

void TerminalConsole::MoveTerminalCursor(int row, int column) {
  const int r = std::clamp(row, 0, screenRows_ - 1);
  const int c = std::clamp(column, 0, visibleColumns_ - 1);
  Emit("\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H");
}

std::string TerminalConsole::ColourSequence() const {
  if (foreground_ < 0) return {};
  return "\x1b[0;" + std::to_string(ForegroundParameter(foreground_)) + ";" +
         std::to_string(BackgroundParameter(background_)) + "m";
}

void TerminalConsole::SetColours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
  Emit(ColourSequence());
  Flush();
}

void TerminalConsole::ClearScreen() {
  // Erasing fills with the current background, so the blank screen is in
  // the program's colours.
  Emit(ColourSequence());
  Emit("\x1b[2J");
  row_ = 0;
  column_ = 0;
  if (keyLineShown_) DrawKeyLine();
  MoveTerminalCursor(0, 0);
  Flush();
}

void TerminalConsole::Write(std::string_view bytes) {
  for (unsigned char byte : bytes) {
    if (byte == 7 || byte == 9 || (byte >= 10 && byte <= 13) || (byte >= 28 && byte <= 31)) {
      PutControl(byte);
    } else {
      PutGlyph(byte);
    }
  }
}

void TerminalConsole::WriteLineEnd() {
  NextLine();
  Flush();
}

void TerminalConsole::PutGlyph(unsigned char byte) {
  // Past a narrow terminal's right edge nothing is shown.
  if (column_ < visibleColumns_) Emit(dos::GlyphFor(byte));
  ++column_;
  if (column_ == runtime::Console::kWidth) NextLine();  // at the right edge output goes on below
}

void TerminalConsole::PutControl(unsigned char byte) {
  switch (byte) {
    case 7:
      Emit("\a");
      return;
    case 9:
      do {
        PutGlyph(' ');
      } while (column_ % 8 != 0);
      return;
    case 10:
    case 13:
      NextLine();
      return;
    case 11:
      row_ = 0;
      column_ = 0;
      break;
    case 12:
      ClearScreen();
      return;
    case 28:
      if (column_ + 1 < runtime::Console::kWidth) ++column_;
      break;
    case 29:
      if (column_ > 0) --column_;
      break;
    case 30:
      if (row_ > 0) --row_;
      break;
    case 31:
      if (row_ + 1 < textRows_) ++row_;
      break;
  }
  MoveTerminalCursor(row_, column_);
}

void TerminalConsole::NextLine() {
  column_ = 0;
  if (row_ + 1 < textRows_) {
    ++row_;
    Emit("\r\n");
  } else {
    row_ = textRows_ - 1;
    ScrollWindow(1);
    MoveTerminalCursor(row_, 0);
  }
}

void TerminalConsole::ScrollWindow(int rows) {
  // A line feed on the window's last row scrolls the window; the new row is
  // blank in the current colours.
  MoveTerminalCursor(textRows_ - 1, 0);
  for (int i = 0; i < rows; ++i) Emit("\n");
}

void TerminalConsole::DrawKeyLine() {
  if (screenRows_ < 2) return;
  const std::string text = KeyLineText(insertMode_);
  MoveTerminalCursor(screenRows_ - 1, 0);
  Emit(ColourSequence());
  for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < visibleColumns_; ++i) {
    Emit(dos::GlyphFor(static_cast<unsigned char>(text[i])));
  }
  Emit("\x1b[K");
  MoveTerminalCursor(row_, column_);
}

void TerminalConsole::EraseKeyLine() {
  if (screenRows_ < 2) return;
  MoveTerminalCursor(screenRows_ - 1, 0);
  Emit(ColourSequence());
  Emit("\x1b[2K");
  MoveTerminalCursor(row_, column_);
}

void TerminalConsole::DrawLine(const LineState& state, LineView& view) {
  const auto positionOf = [&view](std::size_t offset) {
    const int absolute = view.startColumn + static_cast<int>(offset);
    return std::pair{view.startRow + absolute / runtime::Console::kWidth,
                     absolute % runtime::Console::kWidth};
  };
  // The row where the cursor rests after the last character must be on the
  // screen: the window scrolls, taking the line up with it.
  const int lastRow = positionOf(state.text.size()).first;
  if (lastRow > textRows_ - 1) {
    const int rows = lastRow - (textRows_ - 1);
    ScrollWindow(rows);
    view.startRow -= rows;
  }
  const std::size_t extent = std::max(state.text.size(), view.drawnLength);
  bool placed = false;
  for (std::size_t i = 0; i < extent; ++i) {
    const auto [row, column] = positionOf(i);
    if (row < 0 || column >= visibleColumns_) {
      placed = false;  // scrolled off the top, or past a narrow terminal's edge
      continue;
    }
    if (!placed || column == 0) MoveTerminalCursor(row, column);
    placed = true;
    Emit(i < state.text.size() ? dos::GlyphFor(static_cast<unsigned char>(state.text[i])) : " ");
  }
  view.drawnLength = state.text.size();
  const auto [row, column] = positionOf(state.cursor);
  row_ = std::max(row, 0);
  column_ = column;
  MoveTerminalCursor(row_, column_);
}

std::string TerminalConsole::ReadLine() {
  if (LearnScreenSize()) {
    terminal_.SetScrollRegion(textRows_);
    MoveTerminalCursor(row_, column_);
  }
  // Break keys typed before the line was asked for have no effect.
  terminal_.ReadTypeahead();
  std::erase_if(terminal_.queuedKeys(), [](const Key& key) {
    return key.code == KeyCode::kBreak || (key.code == KeyCode::kControl && key.byte == kBreakByte);
  });

  LineState state;
  state.startColumn = column_;
  LineView view{row_, column_};
  insertMode_ = state.insertMode;
  if (keyLineShown_) DrawKeyLine();
  for (;;) {
    Flush();
    const auto key = terminal_.ReadKey();
    if (!key) throw runtime::RuntimeError(runtime::ErrorNumber::kInputPastEndOfFile);
    switch (ApplyEditingKey(state, *key)) {
      case EditOutcome::kRefused:
        Emit("\a");
        break;
      case EditOutcome::kToggleKeyLine:
        keyLineShown_ = !keyLineShown_;
        if (keyLineShown_) {
          DrawKeyLine();
        } else {
          EraseKeyLine();
        }
        break;
      case EditOutcome::kAccept:
        // Enter ends the line wherever the cursor is: the line end follows
        // the whole text.
        state.cursor = state.text.size();
        DrawLine(state, view);
        NextLine();
        Flush();
        return state.text;
      case EditOutcome::kBreak:
        terminal_.DiscardInput();
        Flush();
        throw runtime::BreakRequested();
      case EditOutcome::kContinue:
        DrawLine(state, view);
        if (state.insertMode != insertMode_) {
          insertMode_ = state.insertMode;
          if (keyLineShown_) DrawKeyLine();
        }
        break;
    }
  }
}

void TerminalConsole::WaitForKey() {
  Flush();
  std::this_thread::sleep_for(kKeyWaitPause);
  terminal_.DiscardInput();
  terminal_.ReadKey();
  terminal_.DiscardInput();
}

void TerminalConsole::SuspendForCommand() {
  Flush();
  terminal_.RestoreModes();
}

void TerminalConsole::ResumeAfterCommand() {
  terminal_.EnterRawMode();
  LearnScreenSize();
  AdoptTerminalCursor();
  // The command may have written over the key line.
  if (keyLineShown_) DrawKeyLine();
  Flush();
}

}  // namespace updisk::terminal
