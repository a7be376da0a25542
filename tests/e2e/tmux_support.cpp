/*
 * Runs a program inside a detached tmux server and reads back what its screen shows. Every action
 * on a pane passes through RunTmux, which adds the pane's own socket, and then through
 * RunCapturing, which starts one tmux client and collects its output until it ends. The pane
 * object keeps only its folder and socket path, so each query asks the server for the present
 * state. The waiting methods repeat such queries until a condition holds or time runs out.
 */
#include "e2e/tmux_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "e2e/e2e_support.h"

namespace updisk::testing {

namespace {

// Runs tmux with `arguments`, returns its standard output. TMUX is dropped
// from the environment so that a test run inside tmux starts its own server.
std::string RunCapturing(const std::vector<std::string>& arguments) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env = EnvironmentWithout([](std::string_view text) {
    return text.starts_with("TMUX=") || text.starts_with("TMUX_PANE=");
  });
  std::vector<std::string> argv{"tmux"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The parent's own write end has to be closed before the loop below, or read would never report
  // the end of the output.
  const pid_t child = StartProgram(std::move(argv), std::move(env), {}, -1, out[1], -1);
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of output or a real read error; only an interrupted read is tried again.
      break;
    }
  }
  ::close(out[0]);
  // Waiting comes after draining the pipe: a child with more output than the pipe holds would
  // otherwise block and never end.
  WaitForProgram(child);
  return output;
}

// Reads "ESC [ p ; p m" sequences of capture-pane -e into the current
// foreground and background.
void ApplySgr(const std::string& parameters, std::string& foreground, std::string& background) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = parameters.find(';', start);
    // At the last field `end` is npos and substr cuts the huge count to what is left. Empty
    // parameters still give one empty field, which resets both colours below.
    fields.push_back(parameters.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f.empty() || f == "0") {
      foreground.clear();
      // A palette colour takes three fields: "1;38;5;208" sets the foreground to "5;208", and the
      // index skips the two fields used.
      background.clear();
    } else if ((f == "38" || f == "48") && i + 2 < fields.size() && fields[i + 1] == "5") {
      (f == "38" ? foreground : background) = "5;" + fields[i + 2];
      i += 2;
    } else if (f == "39") {
      foreground.clear();
    } else if (f == "49") {
      background.clear();
    } else {
      // Other attributes, such as 1 for bold, fall in neither range and leave the colours alone.
      const int n = std::stoi(f);
      if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) foreground = f;
      if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) background = f;
    }
  }
}

}  // namespace

bool TmuxAvailable() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Closes the quotes around each single quote and escapes it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Empty rows in between are kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> SplitRows(const std::string& screen) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    rows.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

TmuxPane::TmuxPane(const std::string& shellCommand, int columns, int rows) {
  std::string folder = (std::filesystem::temp_directory_path() / "updisk-tmux-XXXXXX").string();
  // mkdtemp writes the unique name over the X's, so the path is copied to the member only
  // afterwards.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = folder;
  socket_ = (folder_ / "socket").string();
  RunTmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-s",
           "e2e", "sh -c " + ShellQuote(shellCommand)});
  // The pane stays after the command ends, so its last screen can be read.
  RunTmux({"set-option", "-t", "e2e", "remain-on-exit", "on"});
}

TmuxPane::~TmuxPane() {
  // Must precede the removal of the folder, since the client reaches the server through the socket
  // in it.
  RunTmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);  // the server leaves its socket
}

std::string TmuxPane::RunTmux(const std::vector<std::string>& arguments) {
  // The empty configuration keeps the user's own tmux settings out of the tests.
  std::vector<std::string> full{"-S", socket_, "-f", "/dev/null"};
  full.insert(full.end(), arguments.begin(), arguments.end());
  return RunCapturing(full);
}

void TmuxPane::Type(const std::string& text) {
  // Without -l a text like "Enter" would be pressed as a key; -- allows text that begins with a
  // dash.
  RunTmux({"send-keys", "-t", "e2e", "-l", "--", text});
}

void TmuxPane::Press(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"send-keys", "-t", "e2e"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  RunTmux(arguments);
}

std::string TmuxPane::Screen() {
  return RunTmux({"capture-pane", "-p", "-t", "e2e"});
}

std::vector<std::string> TmuxPane::Rows() {
  return SplitRows(Screen());
}

std::vector<std::vector<ScreenCell>> TmuxPane::CellRows() {
  const std::string screen = RunTmux({"capture-pane", "-p", "-e", "-t", "e2e"});
  std::vector<std::vector<ScreenCell>> rows(1);
  // Declared outside the loop because colours carry over from one row to the next until a sequence
  // changes them.
  std::string foreground, background;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const char c = screen[i];
    if (c == '\n') {
      rows.emplace_back();
    } else if (c == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      const std::size_t end = screen.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
      if (end == std::string::npos) break;
      if (screen[end] == 'm') ApplySgr(screen.substr(i + 2, end - i - 2), foreground, background);
      i = end;
    } else {
      rows.back().push_back(ScreenCell{c, foreground, background});
    }
  }
  // The line end after the last row has opened one row too many.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::pair<int, int> TmuxPane::Cursor() {
  const std::string text =
      RunTmux({"display-message", "-p", "-t", "e2e", "#{cursor_y} #{cursor_x}"});
  const std::size_t blank = text.find(' ');
  // The output "23 6\n" becomes {23, 6}, row first; stoi stops at the line end.
  return {std::stoi(text.substr(0, blank)), std::stoi(text.substr(blank + 1))};
}

bool TmuxPane::BellRang() {
  return RunTmux({"display-message", "-p", "-t", "e2e", "#{window_bell_flag}"}) == "1\n";
}

bool TmuxPane::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once even with a limit of
    // zero.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool TmuxPane::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, limit);
}

// Also true at once when the text has not appeared yet, so wait for it first where that matters.
bool TmuxPane::WaitForGone(const std::string& text, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return Screen().find(text) == std::string::npos; }, limit);
}

bool TmuxPane::WaitForCursor(int row, int column) {
  return WaitUntil([&] { return Cursor() == std::pair{row, column}; });
}

}  // namespace updisk::testing
