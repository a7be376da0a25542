// What the independent checker says of a FAT image, for the tests that
// hold our writes to "clean, or lost clusters at most".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace updisk::testing {

// fsck.fat's complaints about an image (run read-only in `folder`): every
// line of its report but the summary and, with `lostAllowed`, the clusters
// no entry holds. A report without complaints must also end with status 0
// (the test fails otherwise).
std::vector<std::string> FsckProblems(const std::filesystem::path& image, bool lostAllowed,
                                      const std::filesystem::path& folder);

}  // namespace updisk::testing
