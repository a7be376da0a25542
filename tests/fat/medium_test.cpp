/*
 * Tests the media underneath a drive: image files and block devices, opened one holder at a time
 * and read by sector number. Forked children serve where a second process is needed, or one with
 * fewer rights, and report through their exit status. The device test writes through a loop
 * device, detaches it, and reads the result back from the image file. Media are released in a
 * fixed order throughout, since an open one blocks the next opener.
 */
#include "fat/medium.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e/e2e_support.h"
#include "fakes/loop_device.h"
#include "fakes/root_rights.h"
#include "fat/format.h"
#include "fat/volume.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

TEST(ImageMediumTest, MissingImageIsNoDisketteAndCreatingMakesA144MImage) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "A.IMG";
  EXPECT_EQ(OpenImageMedium(image).error(), dos::DosError::kNotReady);
  EXPECT_EQ(OpenImageMedium(workspace.root() / "no" / "A.IMG").error(), dos::DosError::kNotReady);
  auto created = CreateImageMedium(image, kDefaultImageBytes);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ((*created)->sectorCount(), 2880u);
  EXPECT_TRUE((*created)->writable());
  std::vector<std::uint8_t> sector(512);
  // Sectors count from 0, so 2879 is the last of 2880 and 2880 is the first one past the end.
  EXPECT_EQ((*created)->Read(2880, sector).error(), dos::DosError::kReadFault);
  EXPECT_TRUE((*created)->Read(2879, sector).ok());
}

TEST(ImageMediumTest, OneOpenerAtATime) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "A.IMG";
  auto first = CreateImageMedium(image, kDefaultImageBytes);
  ASSERT_TRUE(first.ok());
  // The same process is refused too, so a lock that belongs to the process as a whole would not be
  // enough.
  EXPECT_EQ(OpenImageMedium(image).error(), dos::DosError::kSharingViolation);
  // Another process meets the same lock.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(OpenImageMedium(image).error() == dos::DosError::kSharingViolation ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child has been waited for by now, so no descriptor it inherited can still keep the image
  // open.
  first->reset();
  EXPECT_TRUE(OpenImageMedium(image).ok());
}

TEST(ImageMediumTest, ImageTheUserMayNotWriteIsWriteProtected) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "A.IMG";
  {
    auto medium = CreateImageMedium(image, kDefaultImageBytes);
    ASSERT_TRUE(FormatMedium(**medium).ok());
  }
  ::chmod(image.c_str(), 0444);
  // In a child without root's rights, so that this process keeps them.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root may write a file whatever its mode bits say, so with those rights the 0444 set above
    // would have no effect.
    if (!testing::GiveUpRootFileRights()) ::_exit(2);
    auto medium = OpenImageMedium(image);
    // The missing right must not make the open fail: the medium opens, reports itself as not
    // writable, and refuses at the first change.
    if (!medium || (*medium)->writable()) ::_exit(3);
    auto volume = FatVolume::Mount(**medium);
    if (!volume || !(*volume)->List({}).ok()) ::_exit(4);
    ::_exit((*volume)->Create({"X"}).error() == dos::DosError::kWriteProtected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no rights to give up; 3: opened writable; 4: unreadable";
}

// A loop device over an image file stands in for a floppy drive.
TEST(DeviceMediumTest, LoopDeviceIsFormattedAndOpenedExclusively) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "loop.img";
  { auto created = CreateImageMedium(image, kDefaultImageBytes); }
  testing::LoopDevice loop(image);
  if (loop.device().empty()) {
    GTEST_SKIP() << "needs root: losetup refused a loop device here: " << loop.refusal();
  }
  const std::string device = loop.device();
  {
    auto medium = OpenDeviceMedium(device);
    ASSERT_TRUE(medium.ok()) << static_cast<int>(medium.error().error);
    EXPECT_EQ((*medium)->sectorCount(), 2880u);
    EXPECT_EQ(OpenDeviceMedium(device).error().error, dos::DosError::kSharingViolation);
    ASSERT_TRUE(FormatMedium(**medium).ok());
    // The volume works on the medium it was mounted from, so it is declared later and thus
    // destroyed first.
    auto volume = FatVolume::Mount(**medium).value();
    auto file = volume->Create({"U.BAT"});
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->Write(0, "@echo off\r\n").ok());
    ASSERT_TRUE((*file)->Close().ok());
  }
  // The block above has closed the device by now; a loop device still open would keep its hold on
  // the image after the detach.
  loop.Detach();
  auto medium = OpenImageMedium(image);
  ASSERT_TRUE(medium.ok()) << "the detached loop device still holds the image";
  auto volume = FatVolume::Mount(**medium);
  ASSERT_TRUE(volume.ok());
  // The nine characters of "@echo off" and the line end make 11 bytes.
  EXPECT_EQ((*volume)->Find({"U.BAT"})->size, 11u);
  EXPECT_EQ(OpenDeviceMedium(image).error().error, dos::DosError::kReadFault)
      << "an image is no device";
}

}  // namespace
}  // namespace updisk::fat
