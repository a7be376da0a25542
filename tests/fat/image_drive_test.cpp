/*
 * Runs a DosDrive over an image file in a temporary workspace and checks both the errors it
 * answers and what ends up in the file. The fixture starts without an image, so a test has to
 * format or write one before it can open files on it. Locking is observed from a forked child,
 * which tries to open the same image and hands back the result as its exit status. Other tests
 * change the image behind the drive's back, fill a small disk, and ask the drive factory which
 * kind of drive a path gets.
 */
#include "fat/image_drive.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "fat/format.h"
#include "fat/medium.h"
#include "host/folder_drive.h"
#include "system/drive_table.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

class ImageDriveTest : public ::testing::Test {
 protected:
  // Members are built in this order and each needs the one before: the image path comes from the
  // workspace, the drive from the path.
  testing::Workspace workspace_;
  fs::path image_ = workspace_.root() / "A.IMG";
  dos::DosDrive drive_{std::make_unique<ImageDrive>(image_, ImageDrive::Kind::kImageFile)};

  // A failed ASSERT returns from this helper but not from the test that called it, so the test
  // goes on with the file missing or incomplete.
  void Write(const dos::PathComponents& path, const std::string& bytes) {
    auto file = drive_.Open(path, dos::OpenMode::kWrite);
    ASSERT_TRUE(file.ok()) << static_cast<int>(file.error());
    ASSERT_TRUE((*file)->Write(bytes).ok());
    ASSERT_TRUE((*file)->Close().ok());
  }

  // What another process finds when it tries to open the image now.
  dos::DosError OpenedByAnotherProcess() {
    // The child leaves through _exit, so it runs no destructors and cannot remove the workspace
    // that the parent still uses. The error travels as the exit status, which keeps just the low
    // eight bits.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(static_cast<int>(ErrorOf(OpenImageMedium(image_))));
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<dos::DosError>(WEXITSTATUS(status));
  }

  template <typename R>
  static dos::DosError ErrorOf(const R& result) {
    return result.ok() ? dos::DosError::kNone : result.error();
  }
};

TEST_F(ImageDriveTest, MissingImageIsNoDisketteUntilFormattingMakesA144MOne) {
  EXPECT_EQ(drive_.CheckMedium().error(), dos::DosError::kNotReady);
  ASSERT_TRUE(drive_.Format().ok());
  EXPECT_EQ(fs::file_size(image_), 1474560u);
  EXPECT_TRUE(drive_.CheckMedium().ok());
  // 1457664 is 2847 sectors of 512 bytes: the 2880 of the image less the 33 in front of the data
  // area.
  EXPECT_EQ(*drive_.FreeBytes(), 1457664u);

  dos::DosDrive nowhere(std::make_unique<ImageDrive>(workspace_.root() / "no" / "B.IMG",
                                                     ImageDrive::Kind::kImageFile));
  EXPECT_EQ(nowhere.Format().error(), dos::DosError::kNotReady);
  EXPECT_FALSE(fs::exists(workspace_.root() / "no"));
}

TEST_F(ImageDriveTest, MediaItCannotReadSayWhy) {
  struct Case {
    const char* what;
    std::string bytes;
    dos::DosError error;
  };
  std::string badMedia(1474560, '\0');
  {
    MemoryMedium formatted(std::vector<std::uint8_t>(1474560, 0));
    ASSERT_TRUE(FormatMedium(formatted).ok());
    badMedia.assign(formatted.bytes().begin(), formatted.bytes().end());
    // Byte 21 of a FAT boot sector is the media descriptor. The rest of the image stays as
    // formatted, so this byte alone must cause the refusal.
    badMedia[21] = '\x42';
  }
  for (const Case& c :
       {Case{"an unformatted image", std::string(1474560, '\0'), dos::DosError::kReadFault},
        Case{"an empty image", "", dos::DosError::kReadFault},
        Case{"an unknown media descriptor", badMedia, dos::DosError::kUnknownMedia}}) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the drive looks.
    std::ofstream(image_, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(drive_.CheckMedium().error(), c.error) << c.what;
    EXPECT_EQ(ErrorOf(drive_.List({})), c.error) << c.what;
  }
  // Formatting makes an unreadable diskette good.
  ASSERT_TRUE(drive_.Format().ok());
  EXPECT_TRUE(drive_.CheckMedium().ok());
}

// The image is held only while the drive works on it or has a file open;
// meanwhile the drive's own operations share it.
TEST_F(ImageDriveTest, HoldsTheImageOnlyWhileAFileIsOpen) {
  ASSERT_TRUE(drive_.Format().ok());
  Write({"A.TXT"}, "a");
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
  auto source = drive_.Open({"A.TXT"}, dos::OpenMode::kRead);
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kSharingViolation);
  auto target = drive_.Open({"B.TXT"}, dos::OpenMode::kWrite);
  ASSERT_TRUE(target.ok());
  std::string bytes(8, '\0');
  // Read fills the eight-byte buffer as far as the file goes and returns the count, here 1, so
  // B.TXT gets one byte and not eight.
  bytes.resize(*(*source)->Read(bytes));
  ASSERT_TRUE((*target)->Write(bytes).ok());
  EXPECT_EQ(drive_.Find({"A.TXT"})->size, 1u);
  EXPECT_EQ(drive_.Format().error(), dos::DosError::kSharingViolation);
  ASSERT_TRUE((*target)->Close().ok());
  source->reset();
  target->reset();
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
  EXPECT_EQ(drive_.Find({"B.TXT"})->size, 1u);
}

TEST_F(ImageDriveTest, SeesWhatAnotherProgramWroteMeanwhile) {
  ASSERT_TRUE(drive_.Format().ok());
  Write({"OURS.TXT"}, "ours");
  // Lists once before the outside change, so that the second listing would expose a directory
  // remembered from here.
  ASSERT_EQ(drive_.List({})->size(), 1u);
  workspace_.WriteFile("theirs.txt", "theirs");
  const auto run =
      testing::RunFatPeer("mcopy", {"-i", image_, "theirs.txt", "::"}, workspace_.root());
  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  drive_.MediumMayHaveChanged();
  auto entries = drive_.List({});
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].name, "THEIRS.TXT");
  fs::remove(image_);
  EXPECT_EQ(drive_.CheckMedium().error(), dos::DosError::kNotReady);
}

TEST_F(ImageDriveTest, FullDiskSaysSoAtTheWriteAndAtTheClose) {
  dos::DosDrive small(
      std::make_unique<ImageDrive>(workspace_.root() / "S.IMG", ImageDrive::Kind::kImageFile));
  std::ofstream(workspace_.root() / "S.IMG") << std::string(160 * 1024, '\0');
  ASSERT_TRUE(small.Format().ok());
  auto file = small.Open({"BIG"}, dos::OpenMode::kWrite);
  ASSERT_TRUE(file.ok());
  // A 160K disk has 313 clusters of 512 bytes, 160256 bytes in all. The 200000 bytes do not fit,
  // yet the part that fits is kept, and the close reports the full disk again.
  EXPECT_EQ((*file)->Write(std::string(200000, 'x')).error(), dos::DosError::kDiskFull);
  EXPECT_EQ(*(*file)->Length(), 313u * 512);
  EXPECT_EQ((*file)->Close().error(), dos::DosError::kDiskFull);
  EXPECT_EQ(small.Find({"BIG"})->size, 313u * 512);
}

TEST(DriveFactoryTest, ThePathDecidesTheKindOfDrive) {
  testing::Workspace workspace;
  workspace.WriteFile("disk.img", "");
  workspace.MakeFolder("folder");
  struct Case {
    const char* path;
    bool image;
  };
  // Just disk.img and folder exist here; the other paths can be judged by name alone, and the case
  // of the extension does not matter.
  for (const Case c : {Case{"disk.img", true}, Case{"folder", false}, Case{"NEW.IMG", true},
                       Case{"new.ima", true}, Case{"new.Vfd", true}, Case{"new.dsk", true},
                       Case{"newfolder", false}, Case{"new.zip", false}}) {
    const auto drive = system::MakeDrive(workspace.root() / c.path);
    EXPECT_EQ(dynamic_cast<ImageDrive*>(drive.get()) != nullptr, c.image) << c.path;
    EXPECT_EQ(dynamic_cast<host::FolderDrive*>(drive.get()) != nullptr, !c.image) << c.path;
  }
}

}  // namespace
}  // namespace updisk::fat
