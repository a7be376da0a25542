// Whole runs of the built program with redirected input and output: the
// transcript byte for byte, the unhandled-error report, and the drive and
// directory a run leaves for the interpreter that started it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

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
  const auto comspec = WriteLoggingInterpreter(workspace, workspace.root() / "commands.log");
  const ProgramRun run = RunBuiltProgram(
      BuiltProgram("updisk"), {}, "\n\n\n3.3\nNAME\n\n2\n\n\n\n\n",
      {{"UPDISK_DRIVES", "C=" + c.string() + ";A=" + a.string()}, {"COMSPEC", comspec.string()}},
      c);
  EXPECT_EQ(run.exitStatus, 0);
  // Each diskette is found empty: the listing shows only its header line.
  auto disk = [](const std::string& number) {
    return "\r\nSet # 1 \r\nInsert update disk #" + number +
           ".  Press <ENTER> to begin copy.\r\nA:\\\r\n";
  };
  EXPECT_EQ(run.output, kBanner +
                            "Source drive [C:] .......... \r\n"
                            "Destination drive [A:] ..... \r\n"
                            "Current subdirectory name . \\APP\r\n"
                            "Subdirectory name ......... \r\n"
                            "DOS Version of destination  ? 3.3\r\n"
                            ".ZIP file main name ....... NAME\r\n"
                            "Delete indices ([Y]/N)? ... \r\n"
                            "Number of disks to use [1]  2\r\n"
                            "Number of sets [1] ........ \r\n"
                            "Starting disk # [1] ....... \r\n" +
                            disk("1") + disk("2") + "Update creation completed...\r\n");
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

}  // namespace
}  // namespace updisk::testing
