// updisk on a real terminal: a whole run in a tmux pane of 80x25, typed
// into with send-keys and read with capture-pane, every way it ends, and
// the terminal given back afterwards.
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

void RememberARun(const Workspace& workspace) {
  workspace.MakeFolder("c/APP");
  workspace.WriteFile("c/UPDATE.REM", kRememberedLine);
  WriteDiskArchives(workspace, "c/APP", "NAME", 1, 1);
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

}  // namespace
}  // namespace updisk::testing
