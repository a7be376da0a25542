/*
 * Checks how a run ends. RunToEnd is given a body that throws, meets a break, ends early or simply
 * returns, and the tests compare the status it returns with the exact bytes on a fake console. An
 * unhandled error gives 255; otherwise the status is 0, or 1 once a disk is noted as incomplete or
 * the source drive is refused. The wait for a key depends on both the kind of ending and whether
 * the console is interactive.
 */
#include "control/run_flow.h"

#include <gtest/gtest.h>

#include <string>

#include "control/error_exit.h"
#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "runtime/files.h"
#include "runtime/program_end.h"
#include "system/dos_system.h"

namespace updisk::control {
namespace {

class RunFlowTest : public ::testing::Test {
 protected:
  system::DosSystem dos{system::DriveTable{}};
  runtime::Files files{dos};
  testing::FakeConsole console;
  testing::FakeCommandRunner commands;
  // Members are built in the order they are declared, so this one stays last, after the four
  // objects it is given.
  runtime::Services services{console, dos, files, commands};
};

TEST(UnhandledErrorReport, TextLineModuleAndLocation) {
  const runtime::RuntimeError error(runtime::ErrorNumber::kFileNotFound);
  const std::string report = UnhandledErrorReport(error);
  EXPECT_EQ(report, "File not found in line 0 of module KOPLAR   at address " + error.location());
  ASSERT_EQ(error.location().size(), 9u);
  EXPECT_EQ(error.location()[4], ':');
  // Index 4 is left out because it holds the colon between the two groups of four hex digits.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    EXPECT_NE(std::string("0123456789ABCDEF").find(error.location()[i]), std::string::npos)
        << error.location();
  }
  // 99 has no message of its own. The first 21 characters are exactly "Unprintable error in ",
  // which leaves out the changing address.
  EXPECT_EQ(UnhandledErrorReport(runtime::RuntimeError(99)).substr(0, 21), "Unprintable error in ");
}

TEST(UnhandledErrorReport, TheSamePlaceGivesTheSameLocation) {
  std::string locations[2];
  // One expression runs twice, so both errors are made at the same place in the source; two
  // separate statements would give two locations.
  for (auto& location : locations) location = runtime::RuntimeError(53).location();
  EXPECT_EQ(locations[0], locations[1]);
  EXPECT_NE(runtime::RuntimeError(53).location(), locations[0]);  // another line
}

TEST_F(RunFlowTest, UnhandledErrorWritesTheReportAndEndsWith255) {
  std::string location;
  const int status = RunToEnd(services, [&](RunState&) {
    const runtime::RuntimeError error(runtime::ErrorNumber::kPathNotFound);
    // The location depends on where the error is made, so it is copied out before the throw for
    // use in the expected text.
    location = error.location();
    throw error;
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(console.output(),
            "\r\nPath not found in line 0 of module KOPLAR   at address " + location + "\r\n");
  EXPECT_EQ(console.keyWaits_, 0);
}

TEST_F(RunFlowTest, UnhandledErrorAtTheScreenAsksForAKey) {
  console.interactive_ = true;
  console.Write("Source drive? ");
  const runtime::RuntimeError error(runtime::ErrorNumber::kOverflow);
  EXPECT_EQ(RunToEnd(services, [&](RunState&) { throw error; }), 255);
  // The prompt leaves the cursor in mid-line, and the leading line end puts the report on a line
  // of its own.
  EXPECT_EQ(console.output(),
            "Source drive? \r\nOverflow in line 0 of module KOPLAR   at address " +
                error.location() + "\r\n\r\nHit any key to return to system\r\n");
  EXPECT_EQ(console.keyWaits_, 1);
}

TEST_F(RunFlowTest, BreakShowsBreakAndEndsWithZero) {
  for (bool interactive : {false, true}) {
    // These hide the fixture's console and services, so the output and key waits of the first pass
    // do not count in the second.
    testing::FakeConsole console;
    console.interactive_ = interactive;
    console.AddBreak();
    runtime::Services services{console, dos, files, commands};
    console.Write("Disks? ");
    EXPECT_EQ(RunToEnd(services, [&](RunState&) { console.ReadLine(); }), 0);
    // Without a screen nothing follows "*Break*", not even a line end.
    EXPECT_EQ(console.output(), interactive
                                    ? "Disks? *Break*\r\nHit any key to return to system\r\n"
                                    : "Disks? *Break*");
    EXPECT_EQ(console.keyWaits_, interactive ? 1 : 0);
  }
}

TEST_F(RunFlowTest, ErrorExitPrintsTheCodeAndEndsWithZero) {
  console.interactive_ = true;
  const int status = RunToEnd(services, [&](RunState& state) {
    state.errorCode = 4;
    ErrorExit(services, state);
  });
  EXPECT_EQ(status, 0);
  // The number is followed by a space before the line end. The status stays 0 although an error
  // code is set.
  EXPECT_EQ(console.output(), "Error occurred: 4 \r\n");
  EXPECT_EQ(console.keyWaits_, 0);
}

TEST_F(RunFlowTest, EndProgramAndTheNormalEndWriteNothingMore) {
  console.interactive_ = true;
  EXPECT_EQ(RunToEnd(services, [](RunState&) { runtime::EndProgram(); }), 0);
  EXPECT_EQ(RunToEnd(services, [](RunState&) {}), 0);
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(console.keyWaits_, 0);
}

TEST_F(RunFlowTest, EveryEndButAnUnhandledErrorAfterAFailedDiskEndsWithOne) {
  // One entry in incompleteDisks is enough to turn the 0 of EndProgram into 1.
  const auto failThenEnd = [](RunState& state) {
    state.incompleteDisks.push_back("Disk #1 of set #1 is not complete");
    runtime::EndProgram();
  };
  EXPECT_EQ(RunToEnd(services, failThenEnd), 1);
  EXPECT_EQ(console.output(), "");
  EXPECT_EQ(RunToEnd(services,
                     [](RunState& state) {
                       state.incompleteDisks.push_back("Disk #1 of set #1 is not complete");
                     }),
            1);
  console.AddBreak();
  EXPECT_EQ(RunToEnd(services,
                     [&](RunState& state) {
                       state.incompleteDisks.push_back("Disk #1 of set #1 is not complete");
                       console.ReadLine();
                     }),
            1);
  // The console is shared by all three runs, so this also shows that the second one wrote nothing.
  EXPECT_EQ(console.output(), "*Break*");
}

TEST_F(RunFlowTest, RunProgramStartsWithColoursClearScreenAndBanner) {
  RunProgram(services);
  EXPECT_EQ(console.foreground_, 10);
  EXPECT_EQ(console.background_, 0);
  EXPECT_GE(console.clears_, 1);
  // Only the start is compared, because the program goes on after the banner.
  EXPECT_TRUE(console.output().starts_with(
      "Quorvale Update Procedure v2.2\r\n"
      "Copyright (C) Quorvale Inc. All rights reserved.\r\n"
      "Written by the Quorvale update team.\r\n"
      "\r\n"
      "The .ZIP files must already be created and waiting in the source directory.\r\n"
      "\r\n"))
      << console.output();
}

TEST_F(RunFlowTest, SelectSourceDriveRunsTheDriveAsACommand) {
  RememberedAnswers answers;
  answers.sourceDrive = "D:";
  SelectSourceDrive(services, answers);
  EXPECT_EQ(commands.commands, std::vector<std::string>{"D:"});
}

TEST_F(RunFlowTest, ASourceDriveThatCannotBeSelectedEndsTheRunWithStatusOne) {
  // The fake leaves its line open and fails with 1, so the expected output has a line end before
  // "Command failed".
  commands.onCommand = [&](const std::string&) {
    console.Write("Invalid drive specification");  // the command's own line, not ended
    return 1;
  };
  RememberedAnswers answers;
  answers.sourceDrive = "Z:";
  // Stays false only if SelectSourceDrive leaves the body instead of returning to it.
  bool goneOn = false;
  EXPECT_EQ(RunToEnd(services,
                     [&](RunState&) {
                       SelectSourceDrive(services, answers);
                       goneOn = true;
                     }),
            1);
  EXPECT_FALSE(goneOn);
  EXPECT_EQ(console.output(), "Invalid drive specification\r\nCommand failed: Z:\r\n");
}

}  // namespace
}  // namespace updisk::control
