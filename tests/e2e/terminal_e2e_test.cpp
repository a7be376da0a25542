// The console on a real terminal: programs run in a tmux pane of 80x25,
// typed into with send-keys and read with capture-pane.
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
#include "e2e/tmux_support.h"

namespace updisk::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClosing = "Update creation completed...";
// One disk in one set, from drive C:, directory \APP, to drive A:.
constexpr const char* kRememberedLine = "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",1,1,1\r\n";

// What the operator types at one prompt: the text, then the keys (Enter).
struct Answer {
  std::string prompt;  // as the screen shows it, without trailing blanks
  std::string typed;
  std::vector<std::string> keys = {"Enter"};
};

// The nine questions with the remembered answers as defaults: Enter
// everywhere but the DOS version and the main name.
const std::vector<Answer> kDialogue = {
    {"Source drive [C:] ..........", ""},    {"Destination drive [A:] .....", ""},
    {"Subdirectory name .........", ""},     {"DOS Version of destination  ?", "3.3"},
    {".ZIP file main name .......", "NAME"}, {"Delete indices ([Y]/N)? ...", ""},
    {"Number of disks to use [1]", ""},      {"Number of sets [1] ........", ""},
    {"Starting disk # [1] .......", ""},
};
const Answer kDiskPrompt{"Insert update disk #1.  Press <ENTER> to begin copy.", ""};

// The first `count` questions answered so, then `more`.
std::vector<Answer> DialogueAnd(const std::vector<Answer>& more,
                                std::size_t count = kDialogue.size()) {
  std::vector<Answer> answers(kDialogue.begin(), kDialogue.begin() + count);
  answers.insert(answers.end(), more.begin(), more.end());
  return answers;
}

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
  return ShellQuote(BuiltProgram("updisk_tests").string()) +
         " --gtest_brief=1 --gtest_also_run_disabled_tests"
         " --gtest_filter=DISABLED_ConsoleDriver.RunsTheConsoleOnTheTerminal";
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

// A line typed at the driver's prompt as the screen shows it once Enter has
// ended it (blanks to the end of its last row), then the driver's echo.
std::string TypedAndShown(const std::string& line) {
  const std::size_t end = (6 + line.size()) % 80;
  return "Line? " + line + std::string(80 - end, ' ') + "[" + line + "]";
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

// Waits for each prompt in turn and answers it.
void AnswerPrompts(TmuxPane& pane, const std::vector<Answer>& answers) {
  for (const Answer& answer : answers) {
    ASSERT_TRUE(pane.WaitFor(answer.prompt)) << pane.Screen();
    if (!answer.typed.empty()) pane.Type(answer.typed);
    pane.Press(answer.keys);
  }
}

// Presses a key until the program has ended: a key pressed right away may
// fall into the short pause before the wait. The key is not echoed.
void PressAKeyToEnd(TmuxPane& pane, const std::string& exitLine) {
  ASSERT_TRUE(pane.WaitFor("Hit any key to return to system")) << pane.Screen();
  EXPECT_FALSE(pane.WaitFor(exitLine, 300ms)) << pane.Screen();  // waits for it
  ASSERT_TRUE(pane.WaitUntil([&] {
    pane.Press({"x"});
    return pane.WaitFor(exitLine, 500ms);
  })) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("systemx"), std::string::npos) << pane.Screen();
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

void RememberARun(const Workspace& workspace) {
  workspace.MakeFolder("c/APP");
  workspace.WriteFile("c/UPDATE.REM", kRememberedLine);
}

TEST_F(TerminalTest, ARunShowsTheBannerAndTheClosingMessageInLightGreenOnBlack) {
  auto pane = StartUpdisk(RememberARun);
  ASSERT_TRUE(pane->WaitFor(kDialogue.front().prompt)) << pane->Screen();
  auto rows = pane->CellRows();
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(pane->Rows().front(), "Quorvale Update Procedure v2.2");
  for (int row : {0, 1, 2, 4}) {
    EXPECT_TRUE(CellsAreLightGreenOnBlack(rows[row], 0, rows[row].size())) << row;
  }
  AnswerPrompts(*pane, DialogueAnd({kDiskPrompt}));
  ASSERT_TRUE(pane->WaitFor("EXIT=0")) << pane->Screen();
  // The screen was cleared: the message stands in the top-left corner.
  const std::string closing(kClosing);
  rows = pane->CellRows();
  EXPECT_EQ(pane->Rows().front(), closing);
  EXPECT_TRUE(CellsAreLightGreenOnBlack(rows.front(), 0, closing.size())) << pane->Screen();
  ExpectEndedWithModesRestored(*pane, "EXIT=0");
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
}

// Every other way the run can end, each with what the operator sees last.
struct EndCase {
  const char* name;
  std::function<void(const Workspace&)> prepare;
  std::vector<Answer> answers;
  std::string shown;
  bool keyPrompt;
  const char* exitLine;
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalEndTest : public TerminalTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TerminalEndTest, EndsAndGivesTheTerminalBack) {
  const EndCase& c = GetParam();
  auto pane = StartUpdisk(c.prepare);
  AnswerPrompts(*pane, c.answers);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(ShowsJoined(*pane, c.shown)) << pane->Screen();
  if (c.keyPrompt) PressAKeyToEnd(*pane, c.exitLine);
  ExpectEndedWithModesRestored(*pane, c.exitLine);
}

INSTANTIATE_TEST_SUITE_P(
    WaysOfEnding, TerminalEndTest,
    ::testing::Values(EndCase{"ErrorExit",
                              [](const Workspace&) {},
                              {{"Source drive [C:] ..........", ""},
                               {"Destination drive [] .....", ""}},
                              PaddedRow("Destination drive [] .....") + "Error occurred: 4",
                              false,
                              "EXIT=0"},
                      EndCase{"Abort",
                              [](const Workspace& workspace) {
                                RememberARun(workspace);
                                workspace.WriteFile("a/OLD.TXT", "old");
                              },
                              DialogueAnd({kDiskPrompt, {"A/bort, F/ormat:", "A"}}), "F/ormat: A",
                              false, "EXIT=0"},
                      EndCase{"DosError",
                              [](const Workspace& workspace) {
                                RememberARun(workspace);
                                std::filesystem::remove(workspace.root() / "a");
                              },
                              DialogueAnd({kDiskPrompt}),
                              PaddedRow(kDiskPrompt.prompt) + "DOS error 71", false, "EXIT=0"},
                      EndCase{"Break", RememberARun,
                              DialogueAnd({{".ZIP file main name .......", "NA", {"C-c"}}}, 4),
                              ".ZIP file main name ....... NA*Break*", true, "EXIT=0"},
                      EndCase{"UnhandledError",
                              [](const Workspace& workspace) {
                                workspace.WriteFile("c/UPDATE.REM", kRememberedLine);
                              },
                              kDialogue, "Path not found in line 0 of module KOPLAR   at address ",
                              true, "EXIT=255"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A break key while a command runs is the command's: it ends the command,
// and the run goes on.
TEST_F(TerminalTest, CtrlCWhileACommandRunsEndsOnlyTheCommand) {
  auto pane = StartUpdisk([](const Workspace& workspace) {
    RememberARun(workspace);
    // An interpreter that takes its time over the conversion.
    workspace.WriteFile("log-comspec.sh",
                        "#!/bin/sh\n[ \"$2\" = 'zip2exe -j NAME1' ] && echo started && sleep 30 && "
                        "echo slept\nexit 0\n");
  });
  AnswerPrompts(*pane, DialogueAnd({kDiskPrompt}));
  ASSERT_TRUE(pane->WaitFor("started")) << pane->Screen();
  pane->Press({"C-c"});
  // The broken command failed; the disk's other commands and the run go on.
  ASSERT_TRUE(pane->WaitFor("EXIT=1")) << pane->Screen();
  const auto rows = pane->Rows();
  EXPECT_EQ(rows.at(0), kClosing);
  EXPECT_EQ(rows.at(1), "Disk #1 of set #1 is not complete");
  EXPECT_EQ(pane->Screen().find("slept"), std::string::npos);
  ExpectEndedWithModesRestored(*pane, "EXIT=1");
}

// Six files on the diskette: four cells of 18 columns on the first row,
// two on the second.
TEST_F(TerminalTest, TheListingShowsFourCellsALine) {
  const std::vector<std::string> names = {"ONE.TXT", "TWO.TXT",  "THREE.DAT",
                                          "FOUR",    "FIVE.BIN", "SIX.A"};
  auto pane = StartUpdisk([&](const Workspace& workspace) {
    RememberARun(workspace);
    for (const std::string& name : names) workspace.WriteFile("a/" + name, name);
  });
  AnswerPrompts(*pane, DialogueAnd({kDiskPrompt}));
  ASSERT_TRUE(pane->WaitFor("Bytes free")) << pane->Screen();
  const auto rows = pane->Rows();
  const auto header = std::find(rows.begin(), rows.end(), "A:\\");
  ASSERT_LT(header + 3, rows.end()) << pane->Screen();
  std::set<std::string> cells;
  for (int line = 1; line <= 2; ++line) {
    std::string row = header[line];
    row.resize(4 * 18, ' ');
    for (int cell = 0; cell < 4; ++cell) {
      const std::string text = row.substr(cell * 18, 18);
      const bool shown = line == 1 || cell < 2;
      EXPECT_EQ(text != std::string(18, ' '), shown) << line << ": " << row;
      if (shown) cells.insert(text);
    }
  }
  EXPECT_EQ(cells, (std::set<std::string>{"ONE     .TXT      ", "TWO     .TXT      ",
                                          "THREE   .DAT      ", "FOUR              ",
                                          "FIVE    .BIN      ", "SIX     .A        "}));
  EXPECT_TRUE(header[3].ends_with(" Bytes free")) << pane->Screen();
  AnswerPrompts(*pane, {{"A/bort, F/ormat:", "A"}});
  ExpectEndedWithModesRestored(*pane, "EXIT=0");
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

TEST_F(TerminalTest, CtrlCWhileALineIsReadBreaks) {
  auto pane = StartDriver();
  pane->Type("abc");
  pane->Press({"C-c"});
  ASSERT_TRUE(pane->WaitFor("Line? abc*Break*")) << pane->Screen();
  ASSERT_TRUE(pane->WaitFor("Hit any key to return to system")) << pane->Screen();
  // The key is not echoed; one pressed right away may fall into the short
  // pause, so press until the program has ended.
  ASSERT_TRUE(pane->WaitUntil([&] {
    pane->Press({"x"});
    return pane->WaitFor("EXIT=0", 500ms);
  })) << pane->Screen();
  EXPECT_EQ(pane->Screen().find("systemx"), std::string::npos);
  ExpectEndedWithModesRestored(*pane, "EXIT=0");
}

TEST_F(TerminalTest, ModesAreRestoredWhenTheProgramIsTerminated) {
  for (const auto& [signal, exitLine] : {std::pair{SIGTERM, "EXIT=143"}, {SIGHUP, "EXIT=129"}}) {
    auto pane = StartDriver();
    pane->Type("half a line");
    ASSERT_TRUE(pane->WaitFor("Line? half a line"));
    ASSERT_EQ(::kill(ProgramPid(), signal), 0);
    ExpectEndedWithModesRestored(*pane, exitLine);
  }
}

// The processes whose environment holds `entry` ("NAME=value").
std::vector<pid_t> ProcessesWithEnvironmentEntry(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(process.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(in, variable, '\0');) {
      if (variable == entry) found.push_back(std::stoi(name));
    }
  }
  return found;
}

// What a failure shows of the processes left: their command lines and the
// state of their signals.
std::string DescribeProcesses(const std::vector<pid_t>& processes) {
  std::string text;
  for (const pid_t pid : processes) {
    const std::filesystem::path folder = "/proc/" + std::to_string(pid);
    std::ifstream cmdline(folder / "cmdline");
    std::string line;
    text += std::to_string(pid) + ":";
    while (std::getline(cmdline, line, '\0')) text += " " + line;
    std::ifstream status(folder / "status");
    while (std::getline(status, line)) {
      if (line.starts_with("State") || line.starts_with("Sig") || line.starts_with("PPid") ||
          line.starts_with("ShdPnd")) {
        text += "\n  " + line;
      }
    }
    std::ifstream syscall(folder / "syscall");
    std::getline(syscall, line);
    text += "\n  syscall " + line + "\n";
  }
  return text;
}

// SIGTERM or SIGHUP to updisk alone while a command runs: the command gets
// it and may clean up (a zip2exe that takes its time, in Perl, whose
// handlers cannot miss a signal that comes early); updisk waits for it, then ends by the same
// signal with the terminal given back, and nothing of the run is left.
TEST_F(TerminalTest, ASignalWhileACommandRunsIsPassedOnAndWaitedFor) {
  for (const auto& [signal, exitLine] : {std::pair{SIGTERM, "EXIT=143"}, {SIGHUP, "EXIT=129"}}) {
    Workspace workspace;
    RememberARun(workspace);
    workspace.MakeFolder("a");
    const std::filesystem::path tmp = workspace.MakeFolder("tmp");
    // updisk-cmd with a zip2exe beside it that takes its time, and takes a
    // moment more to clean up when it is asked to end.
    const std::filesystem::path tools = workspace.MakeFolder("tools");
    std::filesystem::copy_file(BuiltProgram("updisk-cmd"), tools / "updisk-cmd");
    const std::string log = (workspace.root() / "zip2exe.log").string();
    workspace.WriteFile("tools/zip2exe",
                        "#!/usr/bin/perl\n"
                        "sub note { open(my $f, '>>', '" +
                            log +
                            "') or die; print $f \"$_[0]\\n\"; close $f; }\n"
                            "$SIG{TERM} = $SIG{HUP} = sub {\n"
                            "  select(undef, undef, undef, 0.3); note('cleaned'); exit 1;\n"
                            "};\n"
                            "note('started');\nsleep 60;\n");
    std::filesystem::permissions(tools / "zip2exe", std::filesystem::perms::owner_all);
    const std::string mark = "UPDISK_TEST_RUN=" + workspace.root().string();
    const std::string command = "env " + mark + " TMPDIR=" + ShellQuote(tmp.string()) +
                                " UPDISK_DRIVES=" +
                                ShellQuote("C=" + (workspace.root() / "c").string() +
                                           ";A=" + (workspace.root() / "a").string()) +
                                " COMSPEC=" + ShellQuote((tools / "updisk-cmd").string()) + " " +
                                ShellQuote(BuiltProgram("updisk").string());
    TmuxPane pane(EndedRunScript(workspace, command));
    AnswerPrompts(pane, DialogueAnd({kDiskPrompt}));
    ASSERT_TRUE(pane.WaitUntil([&] { return workspace.Exists("zip2exe.log"); })) << pane.Screen();
    std::ifstream pidFile(workspace.root() / "pid");
    pid_t updisk = 0;
    pidFile >> updisk;
    ASSERT_EQ(::kill(updisk, signal), 0);
    ExpectEndedWithModesRestored(pane, exitLine);
    EXPECT_EQ(workspace.ReadFile("zip2exe.log"), "started\ncleaned\n")
        << signal << "\n"
        << DescribeProcesses(ProcessesWithEnvironmentEntry(mark));
    // A process that is ending may take a moment to go; one left running
    // by the run would stay for a minute.
    EXPECT_TRUE(pane.WaitUntil([&] { return ProcessesWithEnvironmentEntry(mark).empty(); }));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(workspace.ReadFile("c/UPDATE.REM"), kRememberedLine);
  }
}

TEST_F(TerminalTest, ModesAreRestoredAfterAnUncaughtException) {
  auto pane = StartDriver();
  pane->Type("terminate");
  pane->Press({"Enter"});
  ExpectEndedWithModesRestored(*pane, "EXIT=134");  // SIGABRT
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
