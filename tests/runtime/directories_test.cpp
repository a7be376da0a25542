/*
 * Checks which files a deletion by name or pattern removes, which number it raises when it cannot
 * go on, and how a change of directory fails. Most tests fill a memory drive, make the call and
 * compare the names that remain, in order, so a file wrongly deleted or kept shows up. Two more
 * use real host folders, where the read-only state comes from the file's permission bits.
 */
#include "runtime/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "fakes/error_of.h"
#include "fakes/memory_drive.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {
namespace {

using testing::ErrorOf;

class DeleteFilesTest : public ::testing::Test {
 protected:
  testing::MemoryDrive* a_ = nullptr;
  system::DosSystem dos_{testing::MemoryDriveTable({{'A', &a_}, {'C'}})};
  Files files_{dos_};
};

TEST_F(DeleteFilesTest, DeletesOrdinaryFilesOnly) {
  a_->SetVolumeLabel("UPDATE");
  a_->AddFile("A.TXT");
  a_->AddFile("B.TXT", "", {.readOnly = false});
  a_->AddFile("HIDDEN.TXT", "", {.hidden = true});
  a_->AddFile("SYSTEM.TXT", "", {.system = true});
  a_->AddFile("KEEP.EXE");
  // The directory's name matches the pattern too, so it is kept for being a directory and not for
  // its name.
  a_->AddDirectory("SUB.TXT");
  a_->AddFile("SUB.TXT\\INNER.TXT");
  DeleteFiles(dos_, files_, "a:*.txt");
  EXPECT_EQ(a_->Names(), (std::vector<std::string>{"UPDATE", "HIDDEN.TXT", "SYSTEM.TXT", "KEEP.EXE",
                                                   "SUB.TXT"}));
  EXPECT_TRUE(a_->Exists("SUB.TXT\\INNER.TXT"));
}

TEST_F(DeleteFilesTest, APlainNameDeletesThatOrdinaryFileOnly) {
  a_->SetVolumeLabel("UPDATE");
  a_->AddFile("A.TXT");
  a_->AddFile("B.TXT");
  a_->AddFile("HIDDEN.TXT", "", {.hidden = true});
  DeleteFiles(dos_, files_, "a:b.txt");
  EXPECT_EQ(a_->Names(), (std::vector<std::string>{"UPDATE", "A.TXT", "HIDDEN.TXT"}));
  // A hidden file, the volume label and a name already deleted are alike here: no ordinary file
  // matches, so 53.
  for (const char* name : {"A:HIDDEN.TXT", "A:UPDATE", "A:B.TXT"}) {
    EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, name); }), 53) << name;
  }
  EXPECT_EQ(a_->Names(), (std::vector<std::string>{"UPDATE", "A.TXT", "HIDDEN.TXT"}));
}

TEST_F(DeleteFilesTest, NothingToMatchIsFileNotFound) {
  a_->AddDirectory("ONLY");
  a_->AddFile("H.SYS", "", {.hidden = true});
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:*.*"); }), 53);
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:\\"); }), 53);
  // A missing directory is 53 here as well, where opening a file below one gives 76.
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:\\NODIR\\*.*"); }), 53);
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "Q:*.*"); }), 68);
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:a+b"); }), 64);
  // Set last, because a drive that is not ready would hide the other errors.
  a_->SetMedium(dos::DosError::kNotReady);
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:*.*"); }), 71);
}

TEST_F(DeleteFilesTest, EachMatchInTurnWhatWasDeletedStaysDeleted) {
  struct Case {
    const char* name;
    int error;
  };
  // The error number also picks the setup below. Formatting first gives each case an empty drive,
  // so FIRST.TXT is there to be deleted every time.
  for (const Case& test : {Case{"readonly", 75}, Case{"open", 55}, Case{"failing", 53}}) {
    ASSERT_TRUE(a_->Format({}).ok());
    a_->AddFile("FIRST.TXT");
    a_->AddFile("MIDDLE.TXT", "", {.readOnly = test.error == 75});
    a_->AddFile("LAST.TXT");
    // Opened in lower case and deleted through an upper-case pattern: the open file must be
    // recognized however its name was spelled.
    if (test.error == 55) files_.Open("A:\\middle.txt", 1, FileMode::kReadText);
    if (test.error == 53) a_->FailRemove("MIDDLE.TXT", dos::DosError::kFileNotFound);
    EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:\\*.TXT"); }), test.error) << test.name;
    EXPECT_EQ(a_->Names(), (std::vector<std::string>{"MIDDLE.TXT", "LAST.TXT"})) << test.name;
    files_.CloseAll();
  }
}

TEST_F(DeleteFilesTest, DiskConditionsMetWhileDeletingKeepTheirNumbers) {
  const std::pair<dos::DosError, int> cases[] = {
      {dos::DosError::kWriteProtected, 70},   {dos::DosError::kSharingViolation, 70},
      {dos::DosError::kNotReady, 71},         {dos::DosError::kUnknownMedia, 72},
      {dos::DosError::kWriteFault, 25},       {dos::DosError::kUnknownUnit, 68},
      {dos::DosError::kReadFault, 57},        {dos::DosError::kGeneralFailure, 57},
      {dos::DosError::kTooManyOpenFiles, 53}, {dos::DosError::kPathNotFound, 53},
  };
  a_->AddFile("X.TXT");  // every failure leaves it there
  for (const auto& [condition, number] : cases) {
    // Arms the next condition for the same file; the table shows several conditions sharing one
    // number, such as 70 for write protection and sharing.
    a_->FailRemove("X.TXT", condition);
    EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos_, files_, "A:X.TXT"); }), number)
        << static_cast<int>(condition);
  }
}

TEST(DeleteFilesOnAFolder, ReadOnlyHostFileRaises75EvenForRoot) {
  testing::Workspace workspace;
  // Unlinking on the host depends on the folder's permissions, not the file's, and root passes
  // permission checks anyway. The 75 must therefore come from looking at the file's mode bits.
  workspace.WriteFile("c/locked.txt", "keep");
  ::chmod((workspace.root() / "c/locked.txt").c_str(), 0444);
  system::DosSystem dos(system::DriveTable::FromMappings({{'C', workspace.root() / "c"}}));
  Files files(dos);
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos, files, "*.TXT"); }), 75);
  EXPECT_EQ(workspace.ReadFile("c/locked.txt"), "keep");
}

// The answer K on a folder diskette: the files before a read-only one go,
// it and the ones after it stay.
TEST(DeleteFilesOnAFolder, AReadOnlyFileStopsTheDeletionThere) {
  testing::Workspace workspace;
  for (int n = 1; n <= 6; ++n) workspace.WriteFile("a/file" + std::to_string(n) + ".txt", "");
  ::chmod((workspace.root() / "a/file4.txt").c_str(), 0444);
  system::DosSystem dos(system::DriveTable::FromMappings({{'A', workspace.root() / "a"}}));
  Files files(dos);
  const auto names = [&dos] {
    std::vector<std::string> listed;
    const auto entries = dos.DriveFor('A').value()->List({});
    for (const auto& entry : entries.value()) listed.push_back(entry.name);
    return listed;
  };
  // The host decides the order of the listing, so the expected rest is cut from the list taken
  // beforehand. If the order were FILE1 to FILE6, the first three would go and FILE4 to FILE6
  // stay.
  const std::vector<std::string> before = names();
  const auto locked = std::find(before.begin(), before.end(), "FILE4.TXT");
  ASSERT_NE(locked, before.end());
  EXPECT_EQ(ErrorOf([&] { DeleteFiles(dos, files, "A:*.*"); }), 75);
  EXPECT_EQ(names(), std::vector<std::string>(locked, before.end()));
}

TEST_F(DeleteFilesTest, ChangeDirectoryErrors) {
  a_->AddDirectory("APP\\SUB");
  a_->AddFile("APP\\FILE.TXT");
  ChangeDirectory(dos_, "a:\\app\\sub");
  EXPECT_EQ(dos_.CurrentDirectory('A'), (dos::PathComponents{"APP", "SUB"}));
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(dos_, "A:\\APP\\FILE.TXT"); }), 76);
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(dos_, "A:\\NONE"); }), 76);
  // A character DOS refuses in a name is no directory there either.
  for (const char* path : {"A:\\A|B", "A:\\A+B", "\\C:\\APP", "A:\\APP\\X<Y"}) {
    EXPECT_EQ(ErrorOf([&] { ChangeDirectory(dos_, path); }), 76) << path;
  }
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(dos_, "Q:\\"); }), 68);
  a_->SetMedium(dos::DosError::kNotReady);
  // A drive that is not ready gives 76 here, not the 71 of a deletion; of the failures tested,
  // only the unknown drive has another number. The directory set at the start must survive them
  // all.
  EXPECT_EQ(ErrorOf([&] { ChangeDirectory(dos_, "A:\\APP"); }), 76);
  EXPECT_EQ(dos_.CurrentDirectory('A'), (dos::PathComponents{"APP", "SUB"}));
}

}  // namespace
}  // namespace updisk::runtime
