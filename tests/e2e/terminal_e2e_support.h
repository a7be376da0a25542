// Support for the tests of the console on a real terminal: the shell
// script a pane runs, the programs it starts (updisk, or the terminal
// console on its own), reading the screen, and the fixture that skips where
// tmux is missing.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/tmux_support.h"

namespace updisk::testing {

// Runs `program` from a shell in the pane; afterwards the shell says the
// exit status and whether the terminal's modes are what they were before,
// and stays for typing. A Ctrl+C that reaches the shell while the program
// runs a command does not end the shell (trapped, not ignored, so that the
// program and its commands do not inherit it).
std::string EndedRunScript(const Workspace& workspace, const std::string& program);

// updisk with drives C: and A: in folders of the workspace and a command
// interpreter that only logs.
std::string UpdiskCommand(const Workspace& workspace);

// The terminal console on its own, without the run around it (see
// console_driver_test.cpp).
std::string ConsoleDriverCommand();

// A row of the screen padded to 80 columns.
std::string PaddedRow(std::string row);

// All rows, each padded to 80 columns, end to end: a text that wraps at the
// right edge reads on as one.
std::string JoinedRows(TmuxPane& pane);

// One row of the screen ("" past the last one shown).
std::string RowOf(TmuxPane& pane, std::size_t row);

// Waits until the joined rows show `text`.
bool ShowsJoined(TmuxPane& pane, const std::string& text);

// Whether `count` cells from `from` show light green on black.
bool CellsAreLightGreenOnBlack(const std::vector<ScreenCell>& cells, std::size_t from,
                               std::size_t count);

// After the program has ended: the shell said so, the modes are back, and
// typing into the shell echoes.
void ExpectEndedWithModesRestored(TmuxPane& pane, const std::string& exitLine);

// A pane per test, in a workspace of its own; skipped where tmux is missing.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }

  std::unique_ptr<TmuxPane> StartDriver(int columns = 80, int rows = 25) {
    auto pane = std::make_unique<TmuxPane>(EndedRunScript(workspace_, ConsoleDriverCommand()),
                                           columns, rows);
    EXPECT_TRUE(pane->WaitFor("Line?")) << pane->Screen();
    return pane;
  }

  // Types a line and waits until the console has shown it back.
  void Enter(TmuxPane& pane, const std::string& text) {
    pane.Type(text);
    pane.Press({"Enter"});
    ASSERT_TRUE(ShowsJoined(pane, "[" + text + "]")) << pane.Screen();
  }

  // updisk, given what it finds in the workspace when it starts.
  std::unique_ptr<TmuxPane> StartUpdisk(const std::function<void(const Workspace&)>& prepare) {
    const std::string command = UpdiskCommand(workspace_);
    prepare(workspace_);
    return std::make_unique<TmuxPane>(EndedRunScript(workspace_, command));
  }

  pid_t ProgramPid() const {
    std::ifstream in(workspace_.root() / "pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  Workspace workspace_;
};

}  // namespace updisk::testing
