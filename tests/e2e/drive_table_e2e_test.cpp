/*
 * Checks that a malformed UPDISK_DRIVES stops the programs before they do any work. Each run gets
 * a bad table through RunBuiltProgram and must end with status 2, an empty standard output and a
 * message on standard error that starts with the program's own name.
 */
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

TEST(DriveTableEndToEnd, MalformedTableEndsWithStatus2BeforeTheBanner) {
  Workspace workspace;
  for (std::string table :
       {"C", "1=/srv", "C=", "C=a;c=b", "A=out/D##K##.IMG", "A=out/D#.IMG@10", "A=out/D#.IMG@"}) {
    const auto run = RunBuiltProgram(BuiltProgram("updisk"), {}, "", {{"UPDISK_DRIVES", table}},
                                     workspace.MakeFolder("c"));
    EXPECT_EQ(run.exitStatus, 2) << table;
    EXPECT_EQ(run.output, "") << table;
    // rfind with position 0 matches only at the very start, so this is a prefix test and the rest
    // of the message stays free.
    EXPECT_EQ(run.errorOutput.rfind("updisk: UPDISK_DRIVES", 0), 0u) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.back(), '\n');
  }
}

// Every program reads the same table and refuses it as updisk does.
TEST(DriveTableEndToEnd, AMalformedChangerEntryEndsEveryProgramWithStatus2) {
  Workspace workspace;
  const std::pair<const char*, std::vector<std::string>> programs[] = {
      {"updisk-cmd", {"/C", "DIR A:"}}, {"format", {"A:"}}, {"zip2exe", {"NAME"}}};
  for (const auto& [program, arguments] : programs) {
    const auto run =
        RunBuiltProgram(BuiltProgram(program), arguments, "\n",
                        {{"UPDISK_DRIVES", "A=out/DISK##.IMG@100"}}, workspace.MakeFolder("c"));
    EXPECT_EQ(run.exitStatus, 2) << program;
    EXPECT_EQ(run.output, "") << program;
    // Two # marks leave room for 00 to 99, so a start of 100 needs one digit too many.
    EXPECT_EQ(run.errorOutput.rfind(std::string(program) +
                                        ": UPDISK_DRIVES: entry \"A=out/DISK##.IMG@100\" starts "
                                        "at 100, which does not fit in 2 digits",
                                    0),
              0u)
        << run.errorOutput;
  }
}

}  // namespace
}  // namespace updisk::testing
