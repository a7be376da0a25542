#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

TEST(DriveTableEndToEnd, MalformedTableEndsWithStatus2BeforeTheBanner) {
  Workspace workspace;
  for (std::string table : {"C", "1=/srv", "C=", "C=a;c=b"}) {
    const auto run = RunBuiltProgram(BuiltProgram("updisk"), {}, "", {{"UPDISK_DRIVES", table}},
                                     workspace.MakeFolder("c"));
    EXPECT_EQ(run.exitStatus, 2) << table;
    EXPECT_EQ(run.output, "") << table;
    EXPECT_EQ(run.errorOutput.rfind("updisk: UPDISK_DRIVES", 0), 0u) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.back(), '\n');
  }
}

}  // namespace
}  // namespace updisk::testing
