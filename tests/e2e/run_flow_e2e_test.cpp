// Whole runs of the built program with redirected input and output: the
// transcript byte for byte, the unhandled-error report, and the drive and
// directory a run leaves for the interpreter that started it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBanner =
    "Quorvale Update Procedure v2.2\r\n"
    "Copyright (C) Quorvale Inc. All rights reserved.\r\n"
    "Written by the Quorvale update team.\r\n"
    "\r\n"
    "The .ZIP files must already be created and waiting in the source directory.\r\n"
    "\r\n";

constexpr const char* kRememberedLine = "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\r\n";

TEST(UpdiskEndToEnd, EndOfInputAtTheFirstQuestionIsReportedWithStatus255) {
  Workspace workspace;
  const fs::path log = workspace.root() / "commands.log";
  const auto comspec = WriteLoggingInterpreter(workspace, log);
  const ProgramRun run =
      RunBuiltProgram(BuiltProgram("updisk"), {"ignored", "/arguments"}, "",
                      {{"COMSPEC", comspec.string()}}, workspace.MakeFolder("c"));
  EXPECT_EQ(run.exitStatus, 255);
  // Output redirected: the report goes there, and no key is waited for.
  const std::string before = kBanner + "Source drive [C:] .......... " +
                             "\r\nInput past end of file in line 0 of module KOPLAR   at address ";
  ASSERT_TRUE(run.output.starts_with(before)) << run.output;
  EXPECT_TRUE(
      std::regex_match(run.output.substr(before.size()), std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << run.output;
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_FALSE(fs::exists(log));
}

// The typical run: Enter at the remembered drives and directory, 3.3, NAME,
// Enter for the indices, 2 disks, Enter for sets and start, Enter at both
// diskette prompts.
TEST(UpdiskEndToEnd, TypicalRunTranscriptByteForByte) {
  Workspace workspace;
  const fs::path c = workspace.MakeFolder("c");
  const fs::path a = workspace.MakeFolder("a");
  workspace.MakeFolder("c/APP");
  workspace.WriteFile("c/UPDATE.REM", kRememberedLine);
  WriteDiskArchives(workspace, "c/APP", "NAME", 1, 2);
  const auto comspec = WriteLoggingInterpreter(workspace, workspace.root() / "commands.log");
  const std::vector<std::string> answers = {"", "", "", "3.3", "NAME", "", "2", "", ""};
  const ProgramRun run = RunBuiltProgram(
      BuiltProgram("updisk"), {}, TypedLines(answers) + "\n\n",
      {{"UPDISK_DRIVES", "C=" + c.string() + ";A=" + a.string()}, {"COMSPEC", comspec.string()}},
      c);
  EXPECT_EQ(run.exitStatus, 0);
  // Each diskette is found empty: the listing shows only its header line.
  auto disk = [](const std::string& number) {
    return "\r\nSet # 1 \r\nInsert update disk #" + number +
           ".  Press <ENTER> to begin copy.\r\nA:\\\r\n";
  };
  EXPECT_EQ(run.output, kBanner + DialogueTranscript(answers) + disk("1") + disk("2") +
                            "Update creation completed...\r\n");
  EXPECT_EQ(run.errorOutput, "");
}

// Started by updisk-cmd on drive D, the run makes C: current and enters
// \APP there; both stay so for the interpreter after the run.
TEST(UpdiskEndToEnd, TheDriveAndDirectoryTheRunLeavesOutliveIt) {
  Workspace workspace;
  const fs::path c = workspace.MakeFolder("c");
  const fs::path a = workspace.MakeFolder("a");
  const fs::path d = workspace.MakeFolder("d");
  workspace.MakeFolder("c/APP");
  workspace.WriteFile("d/UPDATE.REM", kRememberedLine);
  const std::map<std::string, std::string> environment{
      {"UPDISK_DRIVES", "C=" + c.string() + ";A=" + a.string() + ";D=" + d.string()},
      {"UPDISK_STATE", (workspace.root() / "state").string()}};
  auto cmd = [&](const std::string& text, const std::string& input) {
    return RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", text}, input, environment, d);
  };
  EXPECT_EQ(cmd("CD", "").output, "D:\\\r\n");

  // No sets: the run only writes and deletes the batch file, then saves.
  const ProgramRun run = cmd("updisk", "\n\n\n3.3\nNAME\n\n2\n0\n\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  EXPECT_EQ(cmd("CD", "").output, "C:\\APP\r\n");
  EXPECT_EQ(cmd("CD D:", "").output, "D:\\\r\n");
}

// Ctrl+C at the terminal while updisk waits for the first answer (its input
// a pipe that stays open, its output a file).
TEST(UpdiskEndToEnd, BreakKeyAtAQuestionShowsBreakAndEndsWithZero) {
  Workspace workspace;
  const fs::path c = workspace.MakeFolder("c");
  const fs::path output = workspace.root() / "output";
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  const pid_t child = StartProgram({BuiltProgram("updisk").string()},
                                   {"UPDISK_DRIVES=C=" + c.string()}, c, input[0], out, -1);
  ::close(input[0]);
  ::close(out);
  const std::string question = kBanner + "Source drive [C:] .......... ";
  for (int wait = 0; wait < 1000 && workspace.ReadFile("output") != question; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (workspace.ReadFile("output") != question) {
    ::close(input[1]);  // the end of input ends it
    WaitForProgram(child);
    FAIL() << workspace.ReadFile("output");
  }
  ::kill(child, SIGINT);
  const int status = WaitForProgram(child);
  ::close(input[1]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Output redirected: no key prompt.
  EXPECT_EQ(workspace.ReadFile("output"), question + "*Break*");
}

}  // namespace
}  // namespace updisk::testing
