/*
 * Runs RunZip2exe on a memory drive and checks the program it writes, its messages and the
 * directory afterwards. The archive and the result live on the DOS drive, while the extractor stub
 * is a file of the host in a workspace folder, reached through options_. Tests change options_ or
 * the drive before calling Run, which empties errors_ first. Most failure tests compare the
 * directory's names too, because a run that fails must add no file.
 */
#include "commands/zip2exe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "e2e/e2e_support.h"
#include "fakes/memory_drive.h"
#include "zip/archive.h"
#include "zip/zip_writer.h"

namespace updisk::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::MemoryDrive;
using ::testing::StartsWith;
using testing::ZipWriter;

// The second entry is the useful one for offsets, as its local header does not lie at the start of
// the archive. Method 8 is deflate, so one of the entries is compressed.
std::string TwoFileArchive() {
  ZipWriter zip;
  zip.files = {{"README.TXT", "read me\r\n"}, {"SUB/DATA.BIN", std::string(3000, '\7')}};
  zip.files[1].method = 8;
  return zip.Build();
}

// zip2exe on a memory drive C: whose current directory is \APP, with a stub
// in a host file.
class Zip2exeTest : public ::testing::Test {
 protected:
  // The system was already built by the member initializers, so the directory can be added and
  // made current here.
  Zip2exeTest() {
    drive_->AddDirectory("APP");
    EXPECT_TRUE(dos_->ChangeDirectory("C:\\APP").ok());
    workspace_.WriteFile("stub.exe", kStub);
    options_.stubPath = workspace_.root() / "stub.exe";
    options_.stubChosen = true;
  }

  std::unique_ptr<system::DosSystem> MakeSystem() {
    system::DriveTable drives;
    drives.Add('C', std::unique_ptr<dos::Drive>(drive_));
    return std::make_unique<system::DosSystem>(std::move(drives));
  }

  int Run(std::vector<std::string> arguments) {
    errors_.str("");
    return RunZip2exe(*dos_, arguments, options_, errors_);
  }

  static constexpr const char* kStub = "MZ stub of the extractor";
  // Must stay ahead of dos_, whose initializer hands this drive over to the system.
  MemoryDrive* drive_ = new MemoryDrive;
  std::unique_ptr<system::DosSystem> dos_ = MakeSystem();
  testing::Workspace workspace_;
  Zip2exeOptions options_;
  std::ostringstream errors_;
};

TEST_F(Zip2exeTest, PutsTheStubInFrontAndMovesTheOffsets) {
  const std::string archive = TwoFileArchive();
  drive_->AddFile("APP\\NAME1.ZIP", archive);
  // An existing program is no obstacle: it is replaced and, as the names show, keeps its place in
  // the directory.
  drive_->AddFile("APP\\NAME1.EXE", "an older program");
  ASSERT_EQ(Run({"-j", "name1"}), 0) << errors_.str();
  EXPECT_EQ(errors_.str(), "");
  EXPECT_THAT(drive_->Names("APP"), ElementsAre("NAME1.ZIP", "NAME1.EXE"));

  const std::string program = drive_->Contents("APP\\NAME1.EXE");
  EXPECT_THAT(program, StartsWith(kStub));
  // The stub's 24 bytes and then the archive, with nothing added or left out.
  ASSERT_EQ(program.size(), std::string(kStub).size() + archive.size());
  const auto layout = zip::ReadZipLayout(program);
  ASSERT_TRUE(layout.ok()) << layout.error().message;
  // Offsets in a ZIP count from the start of the file, so each must grow by the stub's length: an
  // entry at 50 in the archive would be at 74 in the program.
  const auto before = zip::ReadZipLayout(archive);
  EXPECT_EQ(layout.value().entries[1].localHeaderOffset,
            before.value().entries[1].localHeaderOffset + std::string(kStub).size());
}

TEST_F(Zip2exeTest, ArgumentsAndMissingFiles) {
  drive_->AddFile("APP\\NAME1.ZIP", TwoFileArchive());
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The name is reported as typed, with .ZIP added. A missing directory reads like a missing file,
  // while the plus sign, not allowed in a DOS name, gets a message of its own.
  const Case cases[] = {
      {{}, "zip2exe: usage: zip2exe [-j] NAME\r\n"},
      {{"A", "B"}, "zip2exe: usage: zip2exe [-j] NAME\r\n"},
      {{"-x", "NAME1"}, "zip2exe: unknown option -x\r\n"},
      {{"NAME2"}, "zip2exe: cannot find NAME2.ZIP\r\n"},
      {{"NO\\NAME1"}, "zip2exe: cannot find NO\\NAME1.ZIP\r\n"},
      {{"BAD+NAME"}, "zip2exe: BAD+NAME.ZIP: Invalid path or file name\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.arguments), 1);
    EXPECT_EQ(errors_.str(), c.message);
  }
  // None of the refused runs may have made an EXE.
  EXPECT_THAT(drive_->Names("APP"), ElementsAre("NAME1.ZIP"));
  // NAME.ZIP names the same archive as NAME.
  EXPECT_EQ(Run({"name1.zip"}), 0) << errors_.str();
  EXPECT_TRUE(drive_->Exists("APP\\NAME1.EXE"));
}

TEST_F(Zip2exeTest, AnArchiveItRefusesLeavesNothingBehind) {
  ZipWriter encrypted;
  encrypted.files = {{"SECRET.TXT", "x"}};
  // Bit 0 of an entry's flags marks it as encrypted.
  encrypted.files[0].flags = 1;
  drive_->AddFile("APP\\GARBAGE.ZIP", "no archive at all");
  // With no files added the result is still a well-formed archive, so it gets a different message
  // from GARBAGE.
  drive_->AddFile("APP\\EMPTY.ZIP", ZipWriter().Build());
  drive_->AddFile("APP\\SECRET.ZIP", encrypted.Build());
  const auto before = drive_->Names("APP");
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"GARBAGE", "zip2exe: GARBAGE.ZIP: not a ZIP archive\r\n"},
                        Case{"EMPTY", "zip2exe: EMPTY.ZIP: the archive holds no files\r\n"},
                        Case{"SECRET",
                             "zip2exe: SECRET.ZIP: \"SECRET.TXT\": encrypted entries "
                             "cannot be extracted\r\n"}}) {
    EXPECT_EQ(Run({c.name}), 1) << c.name;
    EXPECT_EQ(errors_.str(), c.message);
    EXPECT_EQ(drive_->Names("APP"), before) << c.name;
  }
}

TEST_F(Zip2exeTest, AMissingStubIsNamedAndTheDefaultExplained) {
  drive_->AddFile("APP\\NAME1.ZIP", TwoFileArchive());
  // No file of this name is made in the workspace, so reading the stub fails.
  options_.stubPath = workspace_.root() / "zip2exe-stub.exe";
  options_.stubChosen = false;
  EXPECT_EQ(Run({"NAME1"}), 1);
  EXPECT_EQ(errors_.str(), "zip2exe: cannot read the extractor " + options_.stubPath.string() +
                               " (it belongs beside zip2exe; ZIP2EXE_STUB names another)\r\n");
  // A folder exists but cannot be read as a stub. As stubChosen is now true, the message leaves
  // out the hint about where the default belongs.
  options_.stubPath = workspace_.root();  // a folder
  options_.stubChosen = true;
  EXPECT_EQ(Run({"NAME1"}), 1);
  EXPECT_EQ(errors_.str(),
            "zip2exe: cannot read the extractor " + options_.stubPath.string() + "\r\n");
  EXPECT_THAT(drive_->Names("APP"), ElementsAre("NAME1.ZIP"));
}

TEST_F(Zip2exeTest, TheStubComesFromTheEnvironmentOrBesideTheProgram) {
  const testing::ProcessGuard guard({"ZIP2EXE_STUB"});
  ::setenv("ZIP2EXE_STUB", "/somewhere/stub.exe", 1);
  const Zip2exeOptions chosen = Zip2exeOptionsFromEnvironment();
  EXPECT_EQ(chosen.stubPath, "/somewhere/stub.exe");
  EXPECT_TRUE(chosen.stubChosen);
  ::setenv("ZIP2EXE_STUB", "", 1);
  const Zip2exeOptions byDefault = Zip2exeOptionsFromEnvironment();
  // The default is sought in the folder of the built programs, and stubChosen stays false so that
  // a failure can explain it.
  EXPECT_EQ(byDefault.stubPath, std::filesystem::path(UPDISK_BIN_DIR) / "zip2exe-stub.exe");
  EXPECT_FALSE(byDefault.stubChosen);
}

// The program is written as a replacement, under no DOS name of its own:
// files of any name beside it, NAME1.$$$ too, are the user's and stay.
TEST_F(Zip2exeTest, NoOtherFileOfTheDirectoryIsMadeOrTouched) {
  drive_->AddFile("APP\\NAME1.ZIP", TwoFileArchive());
  // Holds the first five bytes of the stub, "MZ st", and so looks like an output broken off early;
  // it must be left alone all the same.
  drive_->AddFile("APP\\NAME1.$$$", std::string(kStub).substr(0, 5));
  drive_->AddFile("APP\\NAME1.TMP", "", {.readOnly = true});
  drive_->AddDirectory("APP\\UPD~0000.TMP");
  EXPECT_EQ(Run({"NAME1"}), 0) << errors_.str();
  // The four entries from before stay in their order, and the program is the only new one.
  EXPECT_THAT(drive_->Names("APP"),
              ElementsAre("NAME1.ZIP", "NAME1.$$$", "NAME1.TMP", "UPD~0000.TMP", "NAME1.EXE"));
  EXPECT_EQ(drive_->Contents("APP\\NAME1.$$$"), std::string(kStub).substr(0, 5));
}

TEST_F(Zip2exeTest, AFailedWriteLeavesTheOlderProgramAndNoTemporaryFile) {
  drive_->AddFile("APP\\NAME1.ZIP", TwoFileArchive());
  drive_->AddFile("APP\\NAME1.EXE", "an older program");
  // The fixed headers of a ZIP with two entries alone take 2*30 + 2*46 + 22 = 174 bytes, so stub
  // and archive can never fit into 100.
  drive_->SetSpaceLeft(100);
  EXPECT_EQ(Run({"NAME1"}), 1);
  EXPECT_EQ(errors_.str(), "zip2exe: Insufficient disk space writing NAME1.EXE\r\n");
  EXPECT_THAT(drive_->Names("APP"), ElementsAre("NAME1.ZIP", "NAME1.EXE"));
  EXPECT_EQ(drive_->Contents("APP\\NAME1.EXE"), "an older program");

  // With a megabyte free, space is no longer the cause. The read-only mark now makes the replacing
  // fail, which has its own message, and the older program must survive this as well.
  drive_->SetSpaceLeft(1 << 20);
  drive_->SetReadOnly("APP\\NAME1.EXE", true);
  EXPECT_EQ(Run({"NAME1"}), 1);
  EXPECT_EQ(errors_.str(), "zip2exe: cannot replace NAME1.EXE: Access denied\r\n");
  EXPECT_THAT(drive_->Names("APP"), ElementsAre("NAME1.ZIP", "NAME1.EXE"));
  EXPECT_EQ(drive_->Contents("APP\\NAME1.EXE"), "an older program");
}

}  // namespace
}  // namespace updisk::commands
