// What the tests of whole production runs share: drives C: and A: in
// folders of one workspace, "\update.rem" on C: holding the typical
// answers, and those answers as typed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"

namespace updisk::testing {

inline constexpr const char* kRememberedLine =
    "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\r\n";
// The answers of the typical run: Enter at the drives and the directory,
// 3.3, NAME, Enter for the indices, 2 disks, Enter for sets and start.
inline constexpr const char* kDialogueAnswers = "\n\n\n3.3\nNAME\n\n2\n\n\n";

// The answers up to the counts, then `counts` for the disks, the sets and
// the starting disk.
inline std::string DialogueWithCounts(const std::string& counts) {
  return "\n\n\n3.3\nNAME\n\n" + counts;
}

// Drives C: and A: in folders of one workspace; the program starts at the
// root of C:, where "\update.rem" holds the typical answers. With
// `archivesReady`, C:\APP holds sound archives for the disk numbers and
// main names the tests use (NAME0 to NAME3, OTHER1 and OTHER2), so that
// the check before the first diskette finds nothing to say.
class ProductionRun : public ::testing::Test {
 protected:
  explicit ProductionRun(bool archivesReady = true)
      : c_(workspace_.MakeFolder("c")),
        a_(workspace_.MakeFolder("a")),
        log_(workspace_.root() / "commands.log"),
        interpreter_(WriteLoggingInterpreter(workspace_, log_)) {
    workspace_.MakeFolder("c/APP");
    workspace_.WriteFile("c/UPDATE.REM", kRememberedLine);
    if (archivesReady) {
      WriteDiskArchives(workspace_, "c/APP", "NAME", 0, 3);
      WriteDiskArchives(workspace_, "c/APP", "OTHER", 1, 2);
    }
  }

  ProgramRun Run(const std::string& input) {
    const std::string drives = "C=" + c_.string() + ";A=" + a_.string();
    return RunBuiltProgram(BuiltProgram("updisk"), {}, input,
                           {{"UPDISK_DRIVES", drives}, {"COMSPEC", interpreter_.string()}}, c_);
  }

  std::string Log() const {
    return workspace_.Exists("commands.log") ? workspace_.ReadFile("commands.log") : "";
  }

  Workspace workspace_;
  std::filesystem::path c_, a_;
  std::filesystem::path log_;
  std::filesystem::path interpreter_;
};

}  // namespace updisk::testing
