// COPY's verification on a diskette: the copy is read back once from the
// medium itself, after a flush, never from what the host has cached of it;
// without verification nothing of it is read at all.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "commands/interpreter.h"
#include "commands/messages.h"
#include "e2e/e2e_support.h"
#include "fakes/loop_device.h"
#include "fakes/memory_drive.h"
#include "fat/disk_changer.h"
#include "fat/format.h"
#include "fat/image_drive.h"
#include "fat/image_file_support.h"
#include "fat/medium.h"
#include "fat/volume.h"

namespace updisk::commands {
namespace {

namespace fs = std::filesystem;
using dos::Status;
using fat::Medium;
using ::testing::HasSubstr;

// What the drive asked of its medium.
struct Access {
  enum Kind { kRead, kMediumRead, kWrite, kFlush } kind;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// Every medium the image drive opens, watched: its accesses are recorded,
// and the medium's own copy of the data (ReadFromMedium) can differ from
// what the host has cached of it (Read), as on a diskette that lost what
// was written. `afterFlush` runs after each flush that follows a write.
struct Watch {
  std::vector<Access> accesses;
  bool mediumDiffers = false;
  std::function<void(Medium&)> afterFlush;
  // Every write fails so (a write-protected medium is also not writable).
  std::optional<dos::DosError> failWrites;
};

class WatchedMedium : public Medium {
 public:
  WatchedMedium(std::unique_ptr<Medium> inner, Watch& watch)
      : inner_(std::move(inner)), watch_(watch) {}
  std::uint64_t sectorCount() const override { return inner_->sectorCount(); }
  bool writable() const override {
    return watch_.failWrites != dos::DosError::kWriteProtected && inner_->writable();
  }
  Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    watch_.accesses.push_back({Access::kRead, first, buffer.size() / 512});
    return inner_->Read(first, buffer);
  }
  Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    watch_.accesses.push_back({Access::kMediumRead, first, buffer.size() / 512});
    Status read = inner_->ReadFromMedium(first, buffer);
    if (read && watch_.mediumDiffers) buffer[buffer.size() / 2] ^= 0x01;
    return read;
  }
  Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    watch_.accesses.push_back({Access::kWrite, first, bytes.size() / 512});
    if (watch_.failWrites) return *watch_.failWrites;
    written_ = true;
    return inner_->Write(first, bytes);
  }
  Status Flush() override {
    watch_.accesses.push_back({Access::kFlush});
    Status flushed = inner_->Flush();
    if (written_ && watch_.afterFlush) watch_.afterFlush(*inner_);
    return flushed;
  }

 private:
  std::unique_ptr<Medium> inner_;
  Watch& watch_;
  bool written_ = false;
};

// Installs the watch under every medium opened while it lives.
class WatchGuard {
 public:
  explicit WatchGuard(Watch& watch) {
    fat::SetMediumWrapper([&watch](std::unique_ptr<Medium> medium) -> std::unique_ptr<Medium> {
      return std::make_unique<WatchedMedium>(std::move(medium), watch);
    });
  }
  ~WatchGuard() { fat::SetMediumWrapper({}); }
  WatchGuard(const WatchGuard&) = delete;
  WatchGuard& operator=(const WatchGuard&) = delete;
};

class NoExternals : public ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

// Formats `path` as a 1.44M diskette; the first medium sector of its data
// area.
std::uint64_t FormatImage(const fs::path& path) {
  auto medium = fat::CreateImageMedium(path, fat::kDefaultImageBytes);
  EXPECT_TRUE(medium.ok());
  EXPECT_TRUE(fat::FormatMedium(**medium).ok());
  auto volume = fat::FatVolume::Mount(**medium);
  EXPECT_TRUE(volume.ok());
  return (*volume)->layout().FirstDataSector() * (*volume)->layout().MediumSectorsPer();
}

// C: a memory drive holding UPDATE.EXE (a size that ends within a sector),
// A: a diskette image or a device.
class CopyVerifyTest : public ::testing::Test {
 protected:
  void Start(std::unique_ptr<dos::Drive> diskette) {
    source_->AddFile("UPDATE.EXE", program_);
    system::DriveTable drives;
    drives.Add('C', std::move(ownedSource_));
    drives.Add('A', std::move(diskette));
    dos_ = std::make_unique<system::DosSystem>(std::move(drives));
    interpreter_ =
        std::make_unique<Interpreter>(*dos_, out_, externals_, [] { return std::nullopt; });
  }
  void Start(const fs::path& medium, fat::ImageDrive::Kind kind) {
    Start(std::make_unique<fat::ImageDrive>(medium, kind));
  }

  int Run(const std::string& text) {
    out_.str("");
    return interpreter_->Execute(text);
  }

  // A:'s file as the image holds it.
  std::string OnImage(const std::string& name) { return testing::FileOnImage(image_, name); }

  testing::Workspace workspace_;
  fs::path image_ = workspace_.root() / "a.img";
  std::string program_ = testing::RandomBytes(300 * 1024 + 300, 22);
  std::unique_ptr<testing::MemoryDrive> ownedSource_ = std::make_unique<testing::MemoryDrive>();
  testing::MemoryDrive* source_ = ownedSource_.get();
  std::unique_ptr<system::DosSystem> dos_;
  std::ostringstream out_;
  NoExternals externals_;
  std::unique_ptr<Interpreter> interpreter_;
  Watch watch_;
};

// Without verification nothing of the copy is read; with VERIFY ON or /V
// every sector of it is read once, from the medium, after a flush, and
// none through the cache.
TEST_F(CopyVerifyTest, ReadsTheCopyBackOnceFromTheMediumOnlyWhenVerifying) {
  struct Case {
    std::vector<std::string> commands;
    bool verified;
  };
  const std::uint64_t dataStart = FormatImage(image_);
  Start(image_, fat::ImageDrive::Kind::kImageFile);
  const std::uint64_t sectors = (program_.size() + 511) / 512;
  for (const Case& c : {Case{{"copy update.exe A:"}, false}, Case{{"copy update.exe A: /V"}, true},
                        Case{{"verify on", "copy update.exe A:", "verify off"}, true}}) {
    SCOPED_TRACE(c.commands[c.commands.size() > 1 ? 1 : 0] + (c.commands.size() > 1 ? " ON" : ""));
    (void)Run("del A:update.exe");
    watch_.accesses.clear();
    {
      WatchGuard guard(watch_);
      for (const std::string& command : c.commands) ASSERT_EQ(Run(command), 0) << out_.str();
    }
    EXPECT_EQ(OnImage("UPDATE.EXE"), program_);
    std::map<std::uint64_t, int> readBack;  // sector: times read from the medium
    std::size_t lastDataWrite = 0, firstReadBack = SIZE_MAX;
    for (std::size_t at = 0; at < watch_.accesses.size(); ++at) {
      const Access& a = watch_.accesses[at];
      const bool inData = a.first + a.count > dataStart;
      if (a.kind == Access::kRead) {
        EXPECT_FALSE(inData) << "read through the cache: " << a.first;
      }
      if (a.kind == Access::kWrite && inData) lastDataWrite = at;
      if (a.kind != Access::kMediumRead) continue;
      firstReadBack = std::min(firstReadBack, at);
      for (std::uint64_t s = a.first; s < a.first + a.count; ++s) ++readBack[s];
    }
    if (!c.verified) {
      EXPECT_TRUE(readBack.empty());
      continue;
    }
    ASSERT_EQ(readBack.size(), sectors);
    EXPECT_GE(readBack.begin()->first, dataStart);
    for (const auto& [sector, times] : readBack) EXPECT_EQ(times, 1) << "sector " << sector;
    ASSERT_NE(firstReadBack, SIZE_MAX);
    const auto between =
        std::span(watch_.accesses).subspan(lastDataWrite, firstReadBack - lastDataWrite);
    EXPECT_TRUE(std::any_of(between.begin(), between.end(), [](const Access& a) {
      return a.kind == Access::kFlush;
    })) << "read back before the data was flushed";
  }
}

// The medium holds other bytes than the host's cache: verification finds
// it, and the copy takes no file's place; without verification the same
// copy passes, as on DOS.
class CopyVerifyOnDrive : public CopyVerifyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CopyVerifyOnDrive, ADifferenceOnTheMediumIsAVerifyErrorThoughTheCacheHoldsTheCopy) {
  if (GetParam()) {
    // A disk changer's diskette, an image of its own.
    auto images = fat::ParseChangerPath((workspace_.root() / "DISK#.IMG").string(), "/");
    ASSERT_TRUE(images.ok() && images->has_value());
    auto changer = std::make_unique<fat::DiskChanger>(
        **images,
        [](const fs::path& image) -> std::unique_ptr<dos::Drive> {
          return std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile);
        },
        [](const fs::path&) -> Status { return dos::DosError::kNotReady; });
    image_ = changer->images().ImagePath(changer->number());
    FormatImage(image_);
    Start(std::move(changer));
  } else {
    FormatImage(image_);
    Start(image_, fat::ImageDrive::Kind::kImageFile);
  }
  source_->AddFile("OLD.EXE", "the old program");
  ASSERT_EQ(Run("copy old.exe A:update.exe"), 0);
  watch_.mediumDiffers = true;
  {
    WatchGuard guard(watch_);
    EXPECT_EQ(Run("copy update.exe A: /V"), 1);
    EXPECT_EQ(out_.str(),
              std::string(messages::kVerifyFailed) + "\r\n        0 file(s) copied\r\n");
    EXPECT_EQ(Run("copy update.exe A:new.exe /V"), 1);
    EXPECT_THAT(out_.str(), HasSubstr(messages::kVerifyFailed));
  }
  EXPECT_EQ(OnImage("UPDATE.EXE"), "the old program");
  EXPECT_EQ(OnImage("NEW.EXE"), "(missing)");
  {
    WatchGuard guard(watch_);
    EXPECT_EQ(Run("copy update.exe A:"), 0);
  }
  EXPECT_EQ(OnImage("UPDATE.EXE"), program_);
}

INSTANTIATE_TEST_SUITE_P(ImageOrChanger, CopyVerifyOnDrive, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Changer" : "Image";
                         });

// A write that fails is reported as that write's error, with verification
// as without it: the read-back makes the copy durable first, and a write
// refused there is no difference from the source. The old file stays.
TEST_F(CopyVerifyTest, AFailedWriteIsItsOwnErrorNeverAVerifyError) {
  FormatImage(image_);
  Start(image_, fat::ImageDrive::Kind::kImageFile);
  source_->AddFile("OLD.EXE", "the old program");
  ASSERT_EQ(Run("copy old.exe A:update.exe"), 0);
  for (const dos::DosError error :
       {dos::DosError::kWriteProtected, dos::DosError::kDiskFull, dos::DosError::kWriteFault}) {
    for (const char* command : {"copy update.exe A:", "copy update.exe A: /V"}) {
      SCOPED_TRACE(std::string(command) + ": " + std::string(dos::DosErrorMessage(error)));
      watch_.failWrites = error;
      {
        WatchGuard guard(watch_);
        EXPECT_EQ(Run(command), 1);
      }
      EXPECT_EQ(out_.str(),
                std::string(dos::DosErrorMessage(error)) + "\r\n        0 file(s) copied\r\n");
      watch_.failWrites.reset();
      EXPECT_EQ(OnImage("UPDATE.EXE"), "the old program");
    }
  }
}

// An image file whose mode lets no one write it (0444) is a write-protected
// diskette, for root too: floppy emulators take the read-only attribute as
// the write-protect tab.
TEST_F(CopyVerifyTest, AnImageOfMode0444IsWriteProtectedForEveryUser) {
  FormatImage(image_);
  Start(image_, fat::ImageDrive::Kind::kImageFile);
  source_->AddFile("OLD.EXE", "the old program");
  ASSERT_EQ(Run("copy old.exe A:update.exe"), 0);
  fs::permissions(image_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = workspace_.ReadFile("a.img");
  for (const char* command : {"copy update.exe A:", "copy update.exe A: /V", "del A:update.exe"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run(command), 1);
    EXPECT_THAT(out_.str(), HasSubstr("Write protect error"));
  }
  EXPECT_TRUE(workspace_.ReadFile("a.img") == before) << "the image was written";
  auto medium = fat::OpenImageMedium(image_);
  ASSERT_TRUE(medium.ok());
  EXPECT_FALSE((*medium)->writable());
  EXPECT_EQ(fat::FormatMedium(**medium).error(), dos::DosError::kWriteProtected);
}

// On a device the host caches what was written; a diskette that loses it
// holds other bytes. Here the loop device's backing file is changed under
// the device after the data is flushed, so the device's cache holds the
// copy and its medium does not: verification reads the medium and fails.
TEST_F(CopyVerifyTest, OnADeviceTheReadBackPassesTheDevicesCacheBy) {
  const std::uint64_t dataStart = FormatImage(image_);
  testing::LoopDevice loop(image_);
  if (loop.device().empty()) {
    GTEST_SKIP() << "needs root and a free loop device: losetup refused: " << loop.refusal();
  }
  Start(loop.device(), fat::ImageDrive::Kind::kBlockDevice);
  ASSERT_EQ(Run("copy update.exe A: /V"), 0) << out_.str();
  ASSERT_EQ(Run("del A:update.exe"), 0);

  bool changed = false, cacheHeldCopy = false;
  watch_.afterFlush = [&](Medium& device) {
    const auto write = std::find_if(
        watch_.accesses.begin(), watch_.accesses.end(),
        [&](const Access& a) { return a.kind == Access::kWrite && a.first >= dataStart; });
    if (changed || write == watch_.accesses.end()) return;
    changed = true;
    // The first sector of the copy is changed on the medium alone.
    const off_t at = static_cast<off_t>(write->first * 512);
    const int backing = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(backing, 0);
    std::uint8_t byte = 0;
    ASSERT_EQ(::pread(backing, &byte, 1, at), 1);
    byte ^= 0xFF;
    ASSERT_EQ(::pwrite(backing, &byte, 1, at), 1);
    ::close(backing);
    std::vector<std::uint8_t> cached(512);
    cacheHeldCopy =
        device.Read(write->first, cached).ok() &&
        std::equal(cached.begin(), cached.end(), program_.begin(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  };
  {
    WatchGuard guard(watch_);
    EXPECT_EQ(Run("copy update.exe A: /V"), 1);
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(out_.str(), std::string(messages::kVerifyFailed) + "\r\n        0 file(s) copied\r\n");
  if (!cacheHeldCopy) GTEST_SKIP() << "the host dropped the device's cache itself";
}

// A write-protected diskette in a USB floppy drive: a read-only loop
// device. The copy says so, with verification as without it.
TEST_F(CopyVerifyTest, AReadOnlyDeviceIsWriteProtectedWithOrWithoutVerification) {
  FormatImage(image_);
  testing::LoopDevice loop(image_, true);
  if (loop.device().empty()) {
    GTEST_SKIP() << "needs root and a free loop device: losetup -r refused: " << loop.refusal();
  }
  Start(loop.device(), fat::ImageDrive::Kind::kBlockDevice);
  for (const char* command : {"copy update.exe A:", "copy update.exe A: /V"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run(command), 1);
    EXPECT_EQ(out_.str(), "Write protect error\r\n        0 file(s) copied\r\n");
  }
}

}  // namespace
}  // namespace updisk::commands
