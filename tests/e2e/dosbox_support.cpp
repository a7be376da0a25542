/*
 * Runs DOSBox as a child process and turns its end into a text, empty for success.
 * DosTestsUnavailable is the check a fixture makes before it calls RunDosBox. RunDosBox writes its
 * configuration into the caller's workspace, starts DOSBox under timeout through RunBuiltProgram
 * and reads the exit status; what the DOS programs did is left in the folders that the lines
 * mounted.
 */
#include "e2e/dosbox_support.h"

#include <cstdlib>

namespace updisk::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTimeLimitSeconds = "60";

// A machine fast enough to make every run short, with only what the tests
// need switched on.
constexpr const char* kConfiguration =
    "[sdl]\nfullscreen=false\n"
    "[dosbox]\nmemsize=16\n"
    "[cpu]\ncore=normal\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\n"
    "[autoexec]\n";

}  // namespace

std::string DosTestsUnavailable() {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) return "dosbox is not installed";
  if (!fs::exists(DosStub())) return "the DOS self-extractor was not built (bcc or nasm missing)";
  return "";
}

fs::path DosStub() {
  return BuiltProgram("zip2exe-stub.exe");
}

std::string RunDosBox(const Workspace& workspace, const std::vector<std::string>& autoexec) {
  std::string configuration = kConfiguration;
  for (const std::string& line : autoexec) configuration += line + "\r\n";
  configuration += "exit\r\n";
  workspace.WriteFile("dosbox.conf", configuration);
  const fs::path home = workspace.MakeFolder("dosbox-home");
  const ProgramRun run = RunBuiltProgram(
      "/usr/bin/timeout",
      {"-k", "5", kTimeLimitSeconds, "dosbox", "-conf", (workspace.root() / "dosbox.conf").string(),
       "-noconsole"},
      "", {{"HOME", home.string()}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}},
      workspace.root());
  // timeout gives 124 when the limit has passed, and RunBuiltProgram gives -1 for a program ended
  // by a signal, so both count as a hang.
  if (run.exitStatus == 124 || run.exitStatus < 0) return "DOSBox did not end in time";
  if (run.exitStatus != 0) return "DOSBox failed: " + run.output + run.errorOutput;
  return "";
}

}  // namespace updisk::testing
