// The console on a real terminal, without the run around it: the line
// editor, the key line, colours, screen controls and terminals of other
// sizes, in a tmux pane typed into with send-keys and read with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/terminal_e2e_support.h"
#include "e2e/tmux_support.h"

namespace updisk::testing {
namespace {

using namespace std::chrono_literals;

// A line typed at the driver's prompt as the screen shows it once Enter has
// ended it (blanks to the end of its last row), then the driver's echo.
std::string TypedAndShown(const std::string& line) {
  const std::size_t end = (6 + line.size()) % 80;
  return "Line? " + line + std::string(80 - end, ' ') + "[" + line + "]";
}

TEST_F(TerminalTest, EditingKeysOnALineThatWraps) {
  auto pane = StartDriver();
  std::string digits;
  for (int i = 0; i < 9; ++i) digits += "0123456789";

  // Cursor keys, overwrite and insert, Backspace and Del on a line of 90.
  pane->Type(digits);
  ASSERT_TRUE(pane->WaitForCursor(2, 16));  // 6 + 90 columns: the second row
  pane->Press({"Home", "Right", "Right", "Right"});
  pane->Type("ab");
  pane->Press({"C-r"});
  pane->Type("XY");
  pane->Press({"C-r", "End", "BSpace", "C-k", "DC"});
  ASSERT_TRUE(pane->WaitForCursor(1, 6));
  pane->Press({"Enter"});
  std::string expected = "12abXY56789";
  for (int i = 0; i < 7; ++i) expected += "0123456789";
  expected += "012345678";
  ASSERT_TRUE(ShowsJoined(*pane, TypedAndShown(expected))) << pane->Screen();

  // Esc and Ctrl+U clear; words, Ctrl+E, start and end; the words on both
  // sides of the row's end.
  pane->Type(std::string(100, 'g'));
  pane->Press({"Escape"});
  pane->Type(std::string(90, 'a') + " def");
  pane->Press({"C-u"});
  const std::string dashes(70, '-');
  pane->Type(dashes + " one two three four");
  pane->Press({"C-b", "C-b", "C-e"});
  pane->Type("2");
  pane->Press({"C-k", "C-f", "C-f"});
  pane->Type("T");
  pane->Press({"C-n"});
  pane->Type("!");
  pane->Press({"Enter"});
  ASSERT_TRUE(ShowsJoined(*pane, TypedAndShown(dashes + " one Two 2!"))) << pane->Screen();

  // Tab to the next multiple of 8 on the screen; up and down by a row.
  const int row = pane->Cursor().first;
  pane->Type("ab");
  pane->Press({"Tab"});
  pane->Type("c" + std::string(100, 'x'));
  ASSERT_TRUE(pane->WaitForCursor(row + 1, 6 + 111 - 80));
  pane->Press({"Up"});
  ASSERT_TRUE(pane->WaitForCursor(row, 6 + 31));
  pane->Type("U");
  pane->Press({"Down"});  // 80 further would pass the end: stays
  pane->Press({"C-k", "Down"});
  ASSERT_TRUE(pane->WaitForCursor(row + 1, 6));
  pane->Type("D");
  pane->Press({"Enter"});
  expected = "ab" + std::string(8, ' ') + "c" + std::string(100, 'x');
  expected[31] = 'U';
  expected[80] = 'D';
  EXPECT_TRUE(ShowsJoined(*pane, TypedAndShown(expected))) << pane->Screen();

  // Typed beyond ASCII: the screen's own characters.
  pane->Type("caf\u00e9 \u00bd");
  pane->Press({"Enter"});
  EXPECT_TRUE(pane->WaitFor("[caf\u00e9 \u00bd]")) << pane->Screen();
}

TEST_F(TerminalTest, TheLineHoldsAtMost255Characters) {
  auto pane = StartDriver();
  const std::string full(255, 'z');
  pane->Type(full);
  // 6 + 255 columns: the cursor on the fourth row of the line.
  ASSERT_TRUE(pane->WaitForCursor(4, 21)) << pane->Screen();
  EXPECT_FALSE(pane->BellRang());
  pane->Type("q");  // refused with a beep
  EXPECT_TRUE(pane->WaitUntil([&] { return pane->BellRang(); }));
  pane->Press({"Enter"});
  EXPECT_TRUE(ShowsJoined(*pane, "[" + full + "]")) << pane->Screen();
  EXPECT_EQ(JoinedRows(*pane).find('q'), std::string::npos);
}

TEST_F(TerminalTest, CtrlTShowsAndHidesTheKeyLine) {
  auto pane = StartDriver();
  pane->Type("abc");
  pane->Press({"C-t"});
  ASSERT_TRUE(pane->WaitUntil([&] { return !RowOf(*pane, 24).empty(); })) << pane->Screen();
  std::string keyLine = RowOf(*pane, 24);
  EXPECT_NE(keyLine.find("^U Clear"), std::string::npos) << keyLine;
  EXPECT_NE(keyLine.find("^R Insert"), std::string::npos) << keyLine;
  EXPECT_TRUE(keyLine.ends_with("Ovr")) << keyLine;
  EXPECT_TRUE(CellsAreLightGreenOnBlack(pane->CellRows()[24], 0, keyLine.size()));
  pane->Press({"C-r"});  // the mode shows on the key line
  ASSERT_TRUE(pane->WaitUntil([&] { return RowOf(*pane, 24).ends_with("Ins"); }));
  pane->Press({"C-t"});
  ASSERT_TRUE(pane->WaitUntil([&] { return RowOf(*pane, 24).empty(); })) << pane->Screen();
  pane->Press({"Enter"});  // the line was kept meanwhile
  EXPECT_TRUE(pane->WaitFor("[abc]")) << pane->Screen();
}

TEST_F(TerminalTest, ColoursOfTextAndOfBlankCellsAlsoAfterScrolling) {
  auto pane = StartDriver();
  auto rows = pane->CellRows();
  EXPECT_TRUE(CellsAreLightGreenOnBlack(rows[0], 0, 13)) << pane->Screen();  // "Console ready"
  // Three cursor moves over cells only cleared, then a character: the
  // cleared cells are black too.
  Enter(*pane, "typed");
  pane->Type("=\\x1c\\x1c\\x1cQ");
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("   QLine?")) << pane->Screen();
  rows = pane->CellRows();
  EXPECT_TRUE(CellsAreLightGreenOnBlack(rows[3], 0, 4)) << pane->Screen();
  // The same on a row that scrolling brought in.
  for (int i = 0; i < 15; ++i) Enter(*pane, "line " + std::to_string(i));
  ASSERT_EQ(pane->Cursor(), (std::pair{23, 6})) << pane->Screen();
  pane->Type("=\\x1c\\x1c\\x1cR");
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("   RLine?")) << pane->Screen();
  rows = pane->CellRows();
  EXPECT_TRUE(CellsAreLightGreenOnBlack(rows[23], 0, 4)) << pane->Screen();
}

TEST_F(TerminalTest, ScreenControlsAct) {
  auto pane = StartDriver();
  pane->Type("=a\\x09b");  // tab to column 8
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("a       bLine?")) << pane->Screen();
  pane->Type("=abc\\x1d\\x1dX");  // two left, then over the b
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("aXLine?")) << pane->Screen();
  pane->Type("=\\x1f\\x1fZ");  // two rows down
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("ZLine?")) << pane->Screen();
  EXPECT_EQ(pane->Cursor(), (std::pair{6, 7}));
  pane->Type("=a\\x0db\\x0ac");  // 13 and 10 are line ends
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("\na\nb\ncLine?")) << pane->Screen();
  pane->Type("=\\x1e\\x1eU");  // two rows up
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("\na\nULine?\ncLine? =")) << pane->Screen();
  EXPECT_FALSE(pane->BellRang());
  pane->Type("=\\x07");  // beeps
  pane->Press({"Enter"});
  EXPECT_TRUE(pane->WaitUntil([&] { return pane->BellRang(); }));
  pane->Type("=\\x0c");  // clear
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitUntil([&] {
    return JoinedRows(*pane) == PaddedRow("Line?") + std::string(24 * 80, ' ');
  })) << pane->Screen();
  pane->Type("=\\x0bH");  // home
  pane->Press({"Enter"});
  EXPECT_TRUE(pane->WaitUntil([&] { return pane->Rows().front().starts_with("HLine? "); }))
      << pane->Screen();
}

TEST_F(TerminalTest, AfterACommandTheCursorIsWhereTheCommandLeftIt) {
  auto pane = StartDriver();
  // Left inside the text window: the program goes on right there.
  pane->Type("!printf hi");
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("hiLine?")) << pane->Screen();
  // Left below the text window, on row 25, in the terminal's own colours: a
  // line end brings it back.
  pane->Type("!printf '\\033[0m'; seq 1 30; printf last");
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitForCursor(23, 6)) << pane->Screen();
  const auto rows = pane->Rows();
  EXPECT_EQ(rows[22], "last");
  EXPECT_EQ(rows[23], "Line?");
  // The row it brought in is in the program's colours: a command that
  // writes further along that row (one up since Enter) shows its blanks.
  pane->Type("!printf '\\033[23;70H*'");
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitFor("*Line?")) << pane->Screen();
  EXPECT_TRUE(CellsAreLightGreenOnBlack(pane->CellRows()[22], 40, 29)) << pane->Screen();
  // The terminal was as commands expect it meanwhile: the command's own
  // view of the terminal shows echo and line input on.
  pane->Type("!stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon -e isig | tr '\\n' ' '");
  pane->Press({"Enter"});
  EXPECT_TRUE(pane->WaitFor("isig icanon echo Line?")) << pane->Screen();
}

// The screen is the terminal's top 25 rows; what a command writes below
// them is scrolled up until its last line stands in the text window.
TEST_F(TerminalTest, OnATallerTerminalACommandsLastLineComesIntoTheTextWindow) {
  auto pane = StartDriver(80, 30);
  pane->Type("!seq 1 40; printf last");
  pane->Press({"Enter"});
  ASSERT_TRUE(pane->WaitForCursor(23, 6)) << pane->Screen();
  auto rows = pane->Rows();
  rows.resize(30);
  EXPECT_EQ(rows[21], "40");
  EXPECT_EQ(rows[22], "last");
  EXPECT_EQ(rows[23], "Line?");
  for (std::size_t row = 24; row < 30; ++row) EXPECT_EQ(rows[row], "") << row;
}

TEST_F(TerminalTest, NarrowAndShortTerminalsCutTheScreen) {
  auto pane = StartDriver(60, 10);
  const std::string text = "wide " + std::string(70, 'w');
  pane->Type(text);
  pane->Press({"Enter"});
  // Each row shows its first 60 columns; the typed line wraps at 80.
  ASSERT_TRUE(pane->WaitFor("[wide ")) << pane->Screen();
  for (int i = 0; i < 8; ++i) Enter(*pane, std::to_string(i));
  // The text window is the first 9 rows; the key line is the last row.
  EXPECT_EQ(pane->Cursor(), (std::pair{8, 6}));
  pane->Press({"C-t"});
  ASSERT_TRUE(pane->WaitUntil([&] {
    const auto rows = pane->Rows();
    return rows.size() >= 10 && rows[9].starts_with("^U Clear");
  })) << pane->Screen();
  for (const std::string& row : pane->Rows()) EXPECT_LE(row.size(), 60u);
  pane->Type("quit");
  pane->Press({"Enter"});
  ExpectEndedWithModesRestored(*pane, "EXIT=0");
}

}  // namespace
}  // namespace updisk::testing
