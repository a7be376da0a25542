/*
 * Runs fsck.fat on an image and filters its report line by line, so that only complaints remain.
 */
#include "fat/fsck_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "e2e/e2e_support.h"

namespace updisk::testing {

std::vector<std::string> FsckProblems(const std::filesystem::path& image, bool lostAllowed,
                                      const std::filesystem::path& folder) {
  const ProgramRun run = RunFatPeer("fsck.fat", {"-n", image.string()}, folder);
  std::vector<std::string> problems;
  // Both streams are searched, so a complaint counts wherever it is printed.
  std::istringstream lines(run.output + run.errorOutput);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with("fsck.fat ") || line.starts_with(image.string()) ||
        line == "Leaving filesystem unchanged." ||
        (lostAllowed && line.starts_with("Reclaimed "))) {
      continue;
    }
    problems.push_back(line);
  }
  // Lost clusters may give a nonzero status after their line was filtered out, so the status is
  // checked only without `lostAllowed`.
  if (problems.empty() && !lostAllowed) {
    EXPECT_EQ(run.exitStatus, 0) << run.output;
  }
  return problems;
}

}  // namespace updisk::testing
