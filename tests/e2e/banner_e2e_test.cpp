#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

TEST(UpdiskEndToEnd, StartsWithTheBanner) {
  Workspace workspace;
  const auto run = RunBuiltProgram(BuiltProgram("updisk"), {}, "", {}, workspace.root());
  EXPECT_TRUE(run.output.starts_with("Quorvale Update Procedure v2.2\r\n")) << run.output;
}

}  // namespace
}  // namespace updisk::testing
