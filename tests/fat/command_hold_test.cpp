// A command on an image drive: the medium opened and mounted once for all
// its primitives, each FAT write one request, each flush one the safe order
// needs, and nothing held once the command has ended.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "fakes/memory_drive.h"
#include "fat/disk_changer.h"
#include "fat/image_drive.h"
#include "fat/layout.h"
#include "fat/medium.h"
#include "system/drive_table.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

// Every request that reaches the media opened while it is set, in order.
struct Request {
  char kind;  // 'r', 'w' or 'f' (a flush)
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

class RecordedMedium : public Medium {
 public:
  RecordedMedium(std::unique_ptr<Medium> inner, std::vector<Request>& log, const bool& pulled)
      : inner_(std::move(inner)), log_(log), pulled_(pulled) {}
  std::uint64_t sectorCount() const override { return inner_->sectorCount(); }
  bool writable() const override { return inner_->writable(); }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    log_.push_back({'r', first, buffer.size() / kMediumSectorSize});
    if (pulled_) return dos::DosError::kReadFault;  // what EIO from a drive without a diskette says
    return inner_->Read(first, buffer);
  }
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    log_.push_back({'w', first, bytes.size() / kMediumSectorSize});
    if (pulled_) return dos::DosError::kWriteFault;
    return inner_->Write(first, bytes);
  }
  dos::Status Flush() override {
    log_.push_back({'f'});
    return pulled_ ? dos::Status(dos::DosError::kWriteFault) : inner_->Flush();
  }

 private:
  std::unique_ptr<Medium> inner_;
  std::vector<Request>& log_;
  const bool& pulled_;
};

class CommandHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(drive_.Format().ok());
    SetMediumWrapper([this](std::unique_ptr<Medium> inner) -> std::unique_ptr<Medium> {
      ++opens_;
      return std::make_unique<RecordedMedium>(std::move(inner), log_, pulled_);
    });
  }
  void TearDown() override { SetMediumWrapper({}); }

  void Write(const dos::PathComponents& path, std::size_t bytes) {
    auto file = drive_.OpenReplacement(path, static_cast<std::uint32_t>(bytes));
    ASSERT_TRUE(file.ok()) << static_cast<int>(file.error());
    ASSERT_TRUE((*file)->Write(std::string(bytes, 'x')).ok());
    ASSERT_TRUE((*file)->Commit(std::nullopt).ok());
  }

  // What another process finds when it tries to open the image now.
  dos::DosError OpenedByAnotherProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
      auto medium = OpenImageMedium(image_);
      ::_exit(static_cast<int>(medium.ok() ? dos::DosError::kNone : medium.error()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<dos::DosError>(WEXITSTATUS(status));
  }

  std::size_t Count(char kind) const {
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const Request& r) { return r.kind == kind; }));
  }
  std::uint64_t SectorsRead() const {
    std::uint64_t sectors = 0;
    for (const Request& r : log_) sectors += r.kind == 'r' ? r.count : 0;
    return sectors;
  }

  testing::Workspace workspace_;
  fs::path image_ = workspace_.root() / "A.IMG";
  dos::DosDrive drive_{std::make_unique<ImageDrive>(image_, ImageDrive::Kind::kImageFile)};
  std::vector<Request> log_;
  int opens_ = 0;
  bool pulled_ = false;
};

// The 1.44M layout: the boot sector, two FATs of 9 sectors, a root
// directory of 14.
constexpr std::uint64_t kFatSectors = 9;
constexpr std::uint64_t kRootSectors = 14;

TEST_F(CommandHoldTest, ACommandOpensAndReadsTheMediumOnceAndLetsGoAtItsEnd) {
  Write({"OLD.TXT"}, 3000);
  ASSERT_TRUE(drive_.MakeDirectory({"SUB"}).ok());
  opens_ = 0;
  log_.clear();

  drive_.BeginCommand();
  drive_.BeginCommand();  // nested: only the outermost pair counts
  EXPECT_TRUE(drive_.CheckMedium().ok());
  ASSERT_TRUE(drive_.List({}).ok());
  EXPECT_TRUE(drive_.Find({"OLD.TXT"}).ok());
  EXPECT_EQ(drive_.Find({"NONE.TXT"}).error(), dos::DosError::kFileNotFound);
  EXPECT_TRUE(drive_.FreeBytes().ok());
  // The boot sector, one FAT, the root directory: once.
  EXPECT_EQ(SectorsRead(), 1 + kFatSectors + kRootSectors);
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kSharingViolation);

  Write({"NEW.TXT"}, 20000);
  ASSERT_TRUE(drive_.Remove({"OLD.TXT"}).ok());
  ASSERT_TRUE(drive_.Rename({"NEW.TXT"}, {"SUB", "NEW.TXT"}).ok());
  EXPECT_EQ(drive_.Find({"SUB", "NEW.TXT"})->size, 20000u);
  drive_.EndCommand();
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kSharingViolation);
  drive_.EndCommand();

  EXPECT_EQ(opens_, 1);
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
  // An end without a beginning changes nothing; without a command each
  // primitive opens the image (the medium check, then the lookup), and lets
  // go of it at once.
  drive_.EndCommand();
  EXPECT_FALSE(drive_.Find({"OLD.TXT"}).ok());
  EXPECT_EQ(opens_, 3);
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
}

// A new file: its data in one request and both FAT copies in another,
// then a flush (no entry holds either yet, so they make one step), then its
// entry's sector and a flush; a deletion of several files writes their
// directory sector once and the FAT once, each followed by a flush.
TEST_F(CommandHoldTest, EachStepIsOneWriteAndOneFlush) {
  drive_.BeginCommand();
  ASSERT_TRUE(drive_.CheckMedium().ok());
  log_.clear();
  auto file = drive_.OpenReplacement({"NEW.TXT"}, 20000);
  ASSERT_TRUE(file.ok());
  for (int block = 0; block < 5; ++block) ASSERT_TRUE((*file)->Write(std::string(4000, 'x')).ok());
  ASSERT_TRUE((*file)->Commit(std::nullopt).ok());
  std::vector<Request> writes;
  for (const Request& r : log_) {
    if (r.kind != 'r') writes.push_back(r);
  }
  const std::uint64_t data = 1 + 2 * kFatSectors + kRootSectors;
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0].kind, 'w');
  EXPECT_EQ(writes[0].first, data);  // the data in one run
  EXPECT_EQ(writes[0].count, 40u);
  EXPECT_EQ(writes[1].kind, 'w');  // the changed FAT sector of each copy
  EXPECT_EQ(writes[1].first, 1u);
  EXPECT_EQ(writes[1].count, kFatSectors + 1);
  EXPECT_EQ(writes[2].kind, 'f');
  EXPECT_EQ(writes[3].kind, 'w');  // the entry
  EXPECT_EQ(writes[3].first, 1 + 2 * kFatSectors);
  EXPECT_EQ(writes[3].count, 1u);
  EXPECT_EQ(writes[4].kind, 'f');
  // The root directory, and the damage check's FAT and root before the
  // first write; never the data's last sector.
  EXPECT_EQ(Count('r'), 3u);
  for (const Request& r : log_) EXPECT_TRUE(r.kind != 'r' || r.first < data) << r.first;

  for (const char* name : {"B.TXT", "C.TXT", "D.TXT"}) Write({name}, 600);
  log_.clear();
  const std::vector<std::string> names{"NEW.TXT", "B.TXT", "C.TXT", "D.TXT"};
  ASSERT_TRUE(drive_.RemoveFiles({}, names).ok());
  drive_.EndCommand();
  EXPECT_EQ(Count('r'), 0u);
  ASSERT_EQ(Count('w'), 2u);
  EXPECT_EQ(log_[0].first, 1 + 2 * kFatSectors);  // the directory sector, then the FAT
  EXPECT_EQ(log_[2].first, 1u);
  EXPECT_EQ(Count('f'), 2u);
  EXPECT_TRUE(drive_.List({})->empty());
  EXPECT_EQ(*drive_.FreeBytes(), 1457664u);
}

// Told mid-command that the medium may have changed, the drive lets go of
// it and reads it afresh at the next primitive: another program's write in
// between is seen, and nothing the drive read before is written back.
TEST_F(CommandHoldTest, AChangeMidCommandIsReadAfresh) {
  drive_.BeginCommand();
  ASSERT_EQ(drive_.List({})->size(), 0u);
  drive_.MediumMayHaveChanged();
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
  workspace_.WriteFile("theirs.txt", "theirs");
  const auto run =
      testing::RunFatPeer("mcopy", {"-i", image_, "theirs.txt", "::"}, workspace_.root());
  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  Write({"OURS.TXT"}, 4);
  drive_.EndCommand();
  auto entries = drive_.List({});
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "THEIRS.TXT");
  EXPECT_EQ((*entries)[1].name, "OURS.TXT");
  EXPECT_EQ(opens_, 4);  // two in the command, two for the last listing
}

// A diskette pulled between two primitives of a command says what it says
// without the hold: the drive is not ready.
TEST_F(CommandHoldTest, ADiskettePulledMidCommandIsNotReady) {
  Write({"A.TXT"}, 100);
  ASSERT_TRUE(drive_.MakeDirectory({"SUB"}).ok());
  struct Case {
    const char* what;
    std::function<dos::DosError(dos::DosDrive&)> call;
  };
  const auto errorOf = [](const auto& result) {
    return result.ok() ? dos::DosError::kNone : result.error();
  };
  const std::vector<Case> cases{
      {"a remove", [&](dos::DosDrive& d) { return errorOf(d.Remove({"A.TXT"})); }},
      {"a new directory", [&](dos::DosDrive& d) { return errorOf(d.MakeDirectory({"NEW"})); }},
      {"a subdirectory's listing", [&](dos::DosDrive& d) { return errorOf(d.List({"SUB"})); }},
      {"a file opened for writing",
       [&](dos::DosDrive& d) { return errorOf(d.Open({"A.TXT"}, dos::OpenMode::kWrite)); }},
  };
  const fs::path aside = workspace_.root() / "aside.img";
  for (const Case& c : cases) {
    for (const bool held : {false, true}) {
      if (held) {
        drive_.BeginCommand();
        ASSERT_TRUE(drive_.List({}).ok());
      }
      fs::rename(image_, aside);
      pulled_ = true;
      EXPECT_EQ(c.call(drive_), dos::DosError::kNotReady) << c.what << (held ? ", held" : "");
      if (held) drive_.EndCommand();
      pulled_ = false;
      fs::rename(aside, image_);
    }
  }
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
  EXPECT_TRUE(drive_.Find({"A.TXT"}).ok());
}

TEST_F(CommandHoldTest, FormattingInACommandLetsGoOfItsMountFirst) {
  Write({"A.TXT"}, 100);
  drive_.BeginCommand();
  ASSERT_TRUE(drive_.Find({"A.TXT"}).ok());
  EXPECT_TRUE(drive_.Format().ok());
  EXPECT_EQ(drive_.Find({"A.TXT"}).error(), dos::DosError::kFileNotFound);
  drive_.EndCommand();
  EXPECT_EQ(OpenedByAnotherProcess(), dos::DosError::kNone);
}

// A drive that notes the holds it is given.
class HeldDrive : public testing::MemoryDrive {
 public:
  explicit HeldDrive(std::vector<std::string>& log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void BeginCommand() override { log_.push_back("begin " + name_); }
  void EndCommand() override { log_.push_back("end " + name_); }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// The changer hands a command's hold to the image in, made before the
// command or during it, and the hold moves with a change of diskette.
TEST(DiskChangerHold, TheHoldGoesToTheDiskette) {
  testing::Workspace workspace;
  const fs::path out = workspace.MakeFolder("out");
  std::vector<std::string> log;
  auto changer = std::make_unique<DiskChanger>(
      **ParseChangerPath((out / "D#.IMG").string(), "/"),
      [&](const fs::path& image) -> std::unique_ptr<dos::Drive> {
        return std::make_unique<HeldDrive>(log, image.filename().string());
      },
      [](const fs::path&) -> dos::Status { return dos::Done{}; });
  DiskChanger& drive = *changer;
  int inserted = 1;
  drive.FollowInserted([&] { return std::optional<int>(inserted); });

  drive.BeginCommand();  // no drive made yet: the first use gets the hold
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(drive.CheckMedium().ok());
  ASSERT_TRUE(drive.CheckMedium().ok());
  drive.BeginCommand();
  drive.EndCommand();
  EXPECT_EQ(log, (std::vector<std::string>{"begin D1.IMG"}));
  inserted = 2;
  ASSERT_TRUE(drive.CheckMedium().ok());
  drive.EndCommand();
  drive.EndCommand();
  drive.BeginCommand();  // a drive made before the command
  drive.EndCommand();
  EXPECT_EQ(log, (std::vector<std::string>{"begin D1.IMG", "end D1.IMG", "begin D2.IMG",
                                           "end D2.IMG", "begin D2.IMG", "end D2.IMG"}));
}

}  // namespace
}  // namespace updisk::fat
