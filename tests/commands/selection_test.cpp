#include "commands/selection.h"

#include <gtest/gtest.h>

#include "fakes/memory_drive.h"

namespace updisk::commands {
namespace {

using dos::DosError;
using testing::MemoryDrive;

// What COPY, DEL and DIR (a directory means all of it) and REN (the last
// name is the pattern) take from a typed path, on a diskette in A: whose
// current directory is \APP.
TEST(SelectTest, APathNamesADirectoryAndAPatternOrTheErrorThatStopsIt) {
  auto* diskette = new MemoryDrive;
  diskette->AddFile("APP\\UPDATE.EXE");
  diskette->AddFile("APP\\SUB\\ONE.TXT");
  diskette->AddFile("README.TXT");
  system::DriveTable drives;
  drives.Add('A', std::unique_ptr<dos::Drive>(diskette));
  system::DosSystem dos(std::move(drives));
  ASSERT_TRUE(dos.ChangeDirectory("A:\\APP").ok());

  struct Case {
    const char* path;
    bool directoryMeansAll;
    DosError error;
    const char* directory;
    const char* pattern;
  };
  const Case cases[] = {
      {"", true, DosError::kNone, "A:\\APP", "*.*"},
      {"A:", true, DosError::kNone, "A:\\APP", "*.*"},
      {"A:\\", false, DosError::kNone, "A:\\", "*.*"},
      {"SUB", true, DosError::kNone, "A:\\APP\\SUB", "*.*"},
      {"SUB", false, DosError::kNone, "A:\\APP", "SUB"},
      {"SUB\\", false, DosError::kNone, "A:\\APP", "SUB"},
      {"SUB\\*.TXT", true, DosError::kNone, "A:\\APP\\SUB", "*.TXT"},
      {"..\\readme.txt", true, DosError::kNone, "A:\\", "README.TXT"},
      {"UPDATE.EXE", true, DosError::kNone, "A:\\APP", "UPDATE.EXE"},
      {"NOSUCH.EXE", true, DosError::kNone, "A:\\APP", "NOSUCH.EXE"},
      {"NOSUCH\\", true, DosError::kPathNotFound, "", ""},
      {"UPDATE.EXE\\", true, DosError::kPathNotFound, "", ""},
      {"Q:", true, DosError::kInvalidDrive, "", ""},
  };
  for (const Case& c : cases) {
    const auto selection = Select(dos, c.path, c.directoryMeansAll);
    EXPECT_EQ(selection.error(), c.error) << c.path;
    if (!selection.ok()) continue;
    EXPECT_EQ(selection->directory.ToString(), c.directory) << c.path;
    EXPECT_EQ(selection->pattern, c.pattern) << c.path;
  }

  // A drive without a diskette stops every selection of it.
  diskette->SetMedium(DosError::kNotReady);
  for (const char* path : {"A:\\", "A:*.TXT", "A:"}) {
    EXPECT_EQ(Select(dos, path, true).error(), DosError::kNotReady) << path;
  }
}

}  // namespace
}  // namespace updisk::commands
