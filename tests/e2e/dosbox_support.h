// Running DOS programs in DOSBox for the tests: headless (SDL's dummy
// video and audio drivers, a private HOME), the work done by the lines of
// the configuration's [autoexec] section, and a time limit on every run,
// since a program that hangs keeps DOSBox running.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace updisk::testing {

// Why the DOS tests cannot run here ("" when they can): DOSBox missing, or
// the build made no DOS self-extractor.
std::string DosTestsUnavailable();

// The DOS self-extractor of this build.
std::filesystem::path DosStub();

// Runs DOSBox on `autoexec` (an EXIT follows the lines); the configuration
// and DOSBox's HOME live in `workspace`. Gives "" when DOSBox ended in time,
// or what went wrong.
std::string RunDosBox(const Workspace& workspace, const std::vector<std::string>& autoexec);

}  // namespace updisk::testing
