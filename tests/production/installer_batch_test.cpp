#include "production/installer_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "fakes/memory_drive.h"
#include "runtime/files.h"
#include "runtime/run_time_error.h"
#include "system/dos_system.h"

namespace updisk::production {
namespace {

// The batch file for subdirName "\APP", destDosVersion 3.3 and deleteIndices
// "Y", line by line without the CR LF.
const std::vector<std::string> kExpectedLines = {
    "@echo off",
    "cls",
    "echo Quorvale Update Utility",
    "if .%1==. goto noparms",
    "if exist a:read.me echo \a\a\aPRINTER MUST BE READY!",
    "if exist a:read.me pause",
    "if exist a:read.me type a:read.me>lpt1",
    "%1",
    "cd \\APP",
    "cls",
    "if exist *.ntx del *.ntx",
    "if .%3==./locked ATTRIB -R *.EXE",
    "IF .%3==./locked attrib -r *.ovl",
    "if .%2==./LOCKED ATTRIB -R *.EXE",
    "IF .%2==./LOCKED attrib -r *.ovl",
    "if .%2==./locked ATTRIB -R *.EXE",
    "IF .%2==./locked attrib -r *.ovl",
    "if .%3==./LOCKED ATTRIB -R *.EXE",
    "IF .%3==./LOCKED attrib -r *.ovl",
    "if not .%3==./NOBAK goto Hopeful",
    "goto SkipBak",
    ":Hopeful",
    "if .%2==./NOBAK goto SkipBak",
    "copy *.exe *.exz",
    "copy *.ovl *.ovz",
    ":SkipBak",
    "del *.tmp",
    "a:update",
    "echo off",
    "goto done",
    ":noparms",
    "echo \xFF",
    "echo You MUST specify the destination drive now.  If you used to enter",
    "echo 'A:U', then you must now enter 'A:U C:'.  If you have a problem, please",
    "echo call Quorvale Inc at " UPDISK_SUPPORT_PHONE_NUMBER ".",
    "pause",
    ":done",
    "if .%3==./LOCKED ATTRIB +R *.EXE",
    "IF .%3==./LOCKED attrib +r *.ovl",
    "if .%2==./LOCKED ATTRIB +R *.EXE",
    "IF .%2==./LOCKED attrib +r *.ovl",
    "if .%3==./locked ATTRIB +R *.EXE",
    "IF .%3==./locked attrib +r *.ovl",
    "if .%2==./locked ATTRIB +R *.EXE",
    "IF .%2==./locked attrib +r *.ovl",
    "cls",
    "echo \a\aUpdate complete ... SEND DISKETTES BACK TO QUORVALE!!!",
};

records::RememberedAnswers Answers(float destDosVersion, std::string deleteIndices) {
  records::RememberedAnswers answers;
  answers.subdirName = "\\APP";
  answers.destDosVersion = destDosVersion;
  answers.deleteIndices = std::move(deleteIndices);
  return answers;
}

TEST(InstallerBatchLines, MatchTheFixtureForDosThreePointThreeWithIndexDeletion) {
  EXPECT_EQ(InstallerBatchLines(Answers(3.3f, "Y")), kExpectedLines);
}

// Every other combination differs from the fixture only in line 1 and in
// whether line 11 is there; line 29 stays "echo off" throughout.
TEST(InstallerBatchLines, FirstLineAndIndexLineFollowTheAnswers) {
  struct Case {
    float destDosVersion;
    const char* deleteIndices;
    const char* firstLine;
    bool indexLine;
  };
  const Case cases[] = {
      {3.3f, "N", "@echo off", false},
      {3.29f, "Y", "echo off", true},
      {3.29f, "N", "echo off", false},
      {0.0f, "Y", "echo off", true},
      {6.0f, "N", "@echo off", false},
      {6.0f, "YES", "@echo off", false},
      {std::nextafter(3.3f, 0.0f), "Y", "echo off", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.destDosVersion) + " " + c.deleteIndices);
    std::vector<std::string> expected = kExpectedLines;
    expected[0] = c.firstLine;
    if (!c.indexLine) expected.erase(expected.begin() + 10);
    const std::vector<std::string> lines =
        InstallerBatchLines(Answers(c.destDosVersion, c.deleteIndices));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines.size(), c.indexLine ? 47u : 46u);
  }
}

TEST(InstallerBatchLines, NameTheApplicationDirectoryAsGiven) {
  records::RememberedAnswers answers = Answers(3.3f, "Y");
  answers.subdirName = "\\";
  EXPECT_EQ(InstallerBatchLines(answers)[8], "cd \\");
}

TEST(BellString, GivesCountBellsAndNothingBelowOne) {
  EXPECT_EQ(BellString(3), "\a\a\a");
  EXPECT_EQ(BellString(0), "");
  EXPECT_EQ(BellString(-1), "");
}

// The source drive C: as the current drive, at its root.
struct BatchRig {
  testing::MemoryDrive* source = nullptr;
  system::DosSystem dos{testing::MemoryDriveTable({{'C', &source}})};
  runtime::Files files{dos};
  testing::FakeConsole console;
  testing::FakeCommandRunner commands;
  runtime::Services services{console, dos, files, commands};
};

std::string FileText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(WriteInstallerBatch, WritesTheLinesWithCrLfAndEntersTheApplicationDirectory) {
  BatchRig rig;
  rig.source->AddDirectory("APP");
  // A longer file of an earlier run leaves no trace.
  rig.source->AddFile("U.BAT", std::string(4000, 'x'));
  WriteInstallerBatch(rig.services, Answers(3.3f, "Y"));
  const std::string text = rig.source->Contents("U.BAT");
  EXPECT_EQ(text, FileText(kExpectedLines));
  EXPECT_TRUE(text.ends_with("QUORVALE!!!\r\n"));
  EXPECT_EQ(text.find('\x1A'), std::string::npos);
  EXPECT_EQ(rig.dos.CurrentDirectory('C'), dos::PathComponents{"APP"});
  EXPECT_EQ(rig.console.output(), "");
  EXPECT_EQ(rig.source->Names(), (std::vector<std::string>{"APP", "U.BAT"}));
}

TEST(WriteInstallerBatch, AMissingApplicationDirectoryEndsWithPathNotFoundAfterTheFile) {
  BatchRig rig;
  try {
    WriteInstallerBatch(rig.services, Answers(6.0f, "N"));
    ADD_FAILURE() << "no error";
  } catch (const runtime::RuntimeError& error) {
    EXPECT_EQ(error.number(), 76);
  }
  rig.files.CloseAll();  // as the end of the program does
  std::vector<std::string> expected = kExpectedLines;
  expected.erase(expected.begin() + 10);
  EXPECT_EQ(rig.source->Contents("U.BAT"), FileText(expected));
  EXPECT_TRUE(rig.dos.CurrentDirectory('C').empty());
}

TEST(WriteInstallerBatch, AReadOnlyBatchFileIsAnAccessError) {
  BatchRig rig;
  rig.source->AddDirectory("APP");
  rig.source->AddFile("U.BAT", "old", {.readOnly = true});
  try {
    WriteInstallerBatch(rig.services, Answers(3.3f, "Y"));
    ADD_FAILURE() << "no error";
  } catch (const runtime::RuntimeError& error) {
    EXPECT_EQ(error.number(), 75);
  }
  EXPECT_EQ(rig.source->Contents("U.BAT"), "old");
}

}  // namespace
}  // namespace updisk::production
