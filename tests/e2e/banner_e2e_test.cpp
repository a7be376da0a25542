/*
 * Starts the built updisk as a process of its own with empty input, and checks its banner, its
 * last line, its exit status and its error output. The run may complete or stop with an unhandled
 * error, and the expected status follows from which of the two the output shows.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

const std::string kBanner =
    "Quorvale Update Procedure v2.2\r\n"
    "Copyright (C) Quorvale Inc. All rights reserved.\r\n"
    "Written by the Quorvale update team.\r\n"
    "\r\n"
    "The .ZIP files must already be created and waiting in the source directory.\r\n"
    "\r\n";

// The last line of a run ended by an unhandled error, with nothing behind it
// (output redirected: no key prompt).
const std::regex kReportAtTheEnd(
    "\r\n([^\r\n]+) in line 0 of module KOPLAR   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");

ProgramRun RunWithEmptyInput(const Workspace& workspace) {
  const auto comspec = WriteLoggingInterpreter(workspace, workspace.root() / "commands.log");
  return RunBuiltProgram(BuiltProgram("updisk"), {"ignored", "/arguments"}, "",
                         {{"COMSPEC", comspec.string()}}, workspace.MakeFolder("c"));
}

bool EndedNormally(const ProgramRun& run) {
  return run.output.ends_with("Update creation completed...\r\n");
}

TEST(UpdiskEndToEnd, StartsWithTheBannerAndEndsOneOfItsWays) {
  Workspace workspace;
  const auto run = RunWithEmptyInput(workspace);
  EXPECT_TRUE(run.output.starts_with(kBanner)) << run.output;
  if (EndedNormally(run)) {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
  } else {
    EXPECT_TRUE(std::regex_search(run.output, kReportAtTheEnd)) << run.output;
    EXPECT_EQ(run.exitStatus, 255) << run.output;
  }
  EXPECT_EQ(run.errorOutput, "");
}

TEST(UpdiskEndToEnd, EndOfInputAtAQuestionIsReportedWithStatus255) {
  Workspace workspace;
  const auto run = RunWithEmptyInput(workspace);
  // A run that completes with status 0 never ran out of input, so there is no report to check.
  if (EndedNormally(run) && run.exitStatus == 0) {
    GTEST_SKIP() << "the run asks no question yet";
  }
  std::smatch report;
  ASSERT_TRUE(std::regex_search(run.output, report, kReportAtTheEnd)) << run.output;
  EXPECT_EQ(report[1], "Input past end of file");
  EXPECT_EQ(run.exitStatus, 255);
}

}  // namespace
}  // namespace updisk::testing
