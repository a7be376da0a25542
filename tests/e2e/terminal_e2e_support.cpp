#include "e2e/terminal_e2e_support.h"

namespace updisk::testing {

// Runs `program` from a shell in the pane; afterwards the shell says the
// exit status and whether the terminal's modes are what they were before,
// and stays for typing. A Ctrl+C that reaches the shell while the program
// runs a command does not end the shell (trapped, not ignored, so that the
// program and its commands do not inherit it).
std::string EndedRunScript(const Workspace& workspace, const std::string& program) {
  const std::string pidFile = (workspace.root() / "pid").string();
  return "trap : INT; cd " + ShellQuote(workspace.root().string()) + " && S=$(stty -g) && sh -c " +
         ShellQuote("echo $$ > " + ShellQuote(pidFile) + "; exec " + program) +
         "; echo EXIT=$?; if [ \"$(stty -g)\" = \"$S\" ]; then echo MODES=SAME; "
         "else echo MODES=CHANGED; fi; PS1='sh>' exec sh -i";
}

// updisk with drives C: and A: in folders of the workspace and a command
// interpreter that only logs.
std::string UpdiskCommand(const Workspace& workspace) {
  const auto comspec = WriteLoggingInterpreter(workspace, workspace.root() / "commands.log");
  workspace.MakeFolder("c");
  workspace.MakeFolder("a");
  return "env UPDISK_DRIVES=" +
         ShellQuote("C=" + (workspace.root() / "c").string() +
                    ";A=" + (workspace.root() / "a").string()) +
         " COMSPEC=" + ShellQuote(comspec.string()) + " " +
         ShellQuote(BuiltProgram("updisk").string());
}

// The terminal console on its own, without the run around it (see
// console_driver_test.cpp).
std::string ConsoleDriverCommand() {
  return "env UPDISK_CONSOLE_DRIVER=1 " + ShellQuote(BuiltProgram("updisk_tests").string()) +
         " --gtest_brief=1 --gtest_filter=ConsoleDriver.RunsTheConsoleOnTheTerminal";
}

std::string PaddedRow(std::string row) {
  row.resize(80, ' ');
  return row;
}

// All rows, each padded to 80 columns, end to end: a text that wraps at the
// right edge reads on as one.
std::string JoinedRows(TmuxPane& pane) {
  std::string joined;
  for (const std::string& row : pane.Rows()) joined += PaddedRow(row);
  return joined;
}

// One row of the screen ("" past the last one shown).
std::string RowOf(TmuxPane& pane, std::size_t row) {
  const auto rows = pane.Rows();
  return row < rows.size() ? rows[row] : std::string();
}

bool ShowsJoined(TmuxPane& pane, const std::string& text) {
  return pane.WaitUntil([&] { return JoinedRows(pane).find(text) != std::string::npos; });
}

bool CellsAreLightGreenOnBlack(const std::vector<ScreenCell>& cells, std::size_t from,
                               std::size_t count) {
  if (cells.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    // A blank shows only its background.
    const bool foregroundShows = cells[i].character != ' ';
    if (foregroundShows && cells[i].foreground != "92") return false;
    if (cells[i].background != "40") return false;
  }
  return true;
}

// After the program has ended: the shell said so, the modes are back, and
// typing into the shell echoes.
void ExpectEndedWithModesRestored(TmuxPane& pane, const std::string& exitLine) {
  ASSERT_TRUE(pane.WaitFor(exitLine)) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("MODES=SAME")) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("sh>")) << pane.Screen();
  pane.Type("echo typed-back");
  EXPECT_TRUE(pane.WaitFor("sh>echo typed-back")) << pane.Screen();  // echoed as typed
  pane.Press({"Enter"});
  EXPECT_TRUE(pane.WaitFor("typed-back\n")) << pane.Screen();  // and run on Enter
}

}  // namespace updisk::testing
