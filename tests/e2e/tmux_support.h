// Support for tests on a real terminal: a detached tmux session on its own
// server (a socket of its own per pane, in a temporary folder), typed into
// with send-keys and read with capture-pane. The server is killed and the
// folder removed when the pane object ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace updisk::testing {

// True when tmux can be run.
bool TmuxAvailable();

struct ScreenCell {
  char character = ' ';
  std::string foreground;  // SGR parameters as tmux reports them ("92"), "" for default
  std::string background;  // ("40"), "" for default
};

class TmuxPane {
 public:
  // Starts `shellCommand` (run by sh) in a pane of the given size.
  explicit TmuxPane(const std::string& shellCommand, int columns = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Types text literally.
  void Type(const std::string& text);
  // Presses keys by tmux's names ("Enter", "Left", "C-c", "Escape", ...).
  void Press(const std::vector<std::string>& keys);

  // The screen as text, one line per row, trailing blanks cut.
  std::string Screen();
  std::vector<std::string> Rows();
  // The rows with colours: a cell per column drawn so far on each row.
  std::vector<std::vector<ScreenCell>> CellRows();
  // The cursor, from 0.
  std::pair<int, int> Cursor();
  // True once the program in the pane has rung the bell.
  bool BellRang();

  // Polls the screen until it holds `text`; false after the time limit.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Polls until the screen stops holding `text`.
  bool WaitForGone(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Polls until `condition` holds; false after the time limit.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Polls until the cursor stands at `row`, `column` (from 0).
  bool WaitForCursor(int row, int column);

 private:
  std::string RunTmux(const std::vector<std::string>& arguments);

  std::filesystem::path folder_;
  std::string socket_;
};

// The rows of a screen text.
std::vector<std::string> SplitRows(const std::string& screen);

// Shell text for one argument.
std::string ShellQuote(const std::string& text);

}  // namespace updisk::testing
