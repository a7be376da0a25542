/*
 * Checks how the nine remembered answers pass between a record and UPDATE.REM, on in-memory
 * drives. A test shapes the drive, calls the load or the save through the shared services, and
 * then looks at the record, the bytes on the drive or the error number ErrorOf returns. A second
 * group repeats the save on a drive that counts its changing steps and fails a chosen one. A
 * failed load can leave its file open, so the files are closed before the next load.
 */
#include "records/remembered_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "fakes/error_of.h"
#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "fakes/memory_drive.h"
#include "runtime/run_time_error.h"

namespace updisk::records {
namespace {

using testing::ErrorOf;

using testing::FakeCommandRunner;
using testing::FakeConsole;
using testing::MemoryDrive;

// Strings are quoted, numbers are bare, and commas part the nine fields; with CR LF that makes 39
// bytes.
constexpr const char* kExampleLine = "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\r\n";
const RememberedAnswers kExample{"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};

// Drives C: and D: in memory, C: current.
class RememberedAnswersTest : public ::testing::Test {
 protected:
  // Not owned: MemoryDriveTable fills these in through their addresses while dos_ is built. They
  // must stay declared above dos_, or their nullptr initializers would run later and wipe the
  // pointers.
  MemoryDrive* c_ = nullptr;
  MemoryDrive* d_ = nullptr;
  system::DosSystem dos_{testing::MemoryDriveTable({{'C', &c_}, {'D', &d_}})};
  FakeConsole console_;
  runtime::Files files_{dos_};
  FakeCommandRunner commands_;
  runtime::Services services_{console_, dos_, files_, commands_};
};

TEST_F(RememberedAnswersTest, LoadCreatesAMissingFileAndLeavesTheRecordEmpty) {
  RememberedAnswers answers;
  LoadRememberedAnswers(services_, answers);
  EXPECT_EQ(answers, RememberedAnswers{});
  ASSERT_TRUE(c_->Exists("UPDATE.REM"));
  EXPECT_EQ(c_->Contents("UPDATE.REM"), "");
  EXPECT_EQ(console_.output(), "");
}

TEST_F(RememberedAnswersTest, LoadReadsTheRootOfTheCurrentDriveWhateverItsDirectory) {
  // The file is in the root of D: while \APP is the current directory there, so a relative path
  // would miss it.
  d_->AddFile("UPDATE.REM", kExampleLine);
  d_->AddDirectory("APP");
  ASSERT_TRUE(dos_.ChangeDrive('D').ok());
  ASSERT_TRUE(dos_.ChangeDirectory("\\APP").ok());
  RememberedAnswers answers;
  LoadRememberedAnswers(services_, answers);
  EXPECT_EQ(answers, kExample);
  EXPECT_FALSE(c_->Exists("UPDATE.REM"));
}

TEST_F(RememberedAnswersTest, LoadReadsAReadOnlyFile) {
  c_->AddFile("UPDATE.REM", kExampleLine, {.readOnly = true});
  RememberedAnswers answers;
  LoadRememberedAnswers(services_, answers);
  EXPECT_EQ(answers, kExample);
}

TEST_F(RememberedAnswersTest, LoadFailuresEndWithTheirErrors) {
  RememberedAnswers answers;
  // The lone 0x1A gives the file a length of 1 yet marks the end of text, so no field can be read
  // and 62 results.
  c_->AddFile("UPDATE.REM", "\x1a");
  EXPECT_EQ(ErrorOf([&] { LoadRememberedAnswers(services_, answers); }), 62);
  // The run's end closes the file a failed load leaves open.
  files_.CloseAll();
  // 40000 is beyond 32767, the 16-bit limit, so the seventh field raises overflow, 6.
  d_->AddFile("UPDATE.REM", "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",40000,1,1\r\n");
  ASSERT_TRUE(dos_.ChangeDrive('D').ok());
  EXPECT_EQ(ErrorOf([&] { LoadRememberedAnswers(services_, answers); }), 6);
  files_.CloseAll();
  d_->SetMedium(dos::DosError::kNotReady);
  EXPECT_EQ(ErrorOf([&] { LoadRememberedAnswers(services_, answers); }), 71);
  // No file yet, and none can be made.
  ASSERT_TRUE(dos_.ChangeDrive('C').ok());
  ASSERT_TRUE(c_->Remove({"UPDATE.REM"}).ok());
  c_->SetMedium(dos::DosError::kWriteProtected);
  EXPECT_EQ(ErrorOf([&] { LoadRememberedAnswers(services_, answers); }), 70);
}

TEST_F(RememberedAnswersTest, SaveWritesExactlyTheThirtyNineBytesOfTheExample) {
  SaveRememberedAnswers(services_, kExample);
  const std::string saved = c_->Contents("UPDATE.REM");
  EXPECT_EQ(saved, kExampleLine);
  EXPECT_EQ(saved.size(), 39u);
  EXPECT_EQ(c_->Names(), std::vector<std::string>{"UPDATE.REM"});
}

TEST_F(RememberedAnswersTest, SaveOverALongerFileLeavesExactlyTheNewLine) {
  // 2002 bytes against the 39 of the new line: writing over the start without cutting the rest
  // would leave 1963 old bytes.
  c_->AddFile("UPDATE.REM", std::string(2000, 'x') + "\r\n");
  SaveRememberedAnswers(services_, kExample);
  EXPECT_EQ(c_->Contents("UPDATE.REM"), kExampleLine);
  EXPECT_EQ(c_->Names(), std::vector<std::string>{"UPDATE.REM"});
}

TEST_F(RememberedAnswersTest, SaveGoesToTheRootOfTheCurrentDriveAndReadsBack) {
  c_->AddDirectory("APP");
  ASSERT_TRUE(dos_.ChangeDirectory("\\APP").ok());
  // The quotes must keep the blanks and the comma, and the numbers reach both ends of the 16-bit
  // range.
  const RememberedAnswers answers{"D:", "B:", " a,b ", 0.05f, "", "YES", -32768, 32767, 0};
  SaveRememberedAnswers(services_, answers);
  RememberedAnswers loaded;
  LoadRememberedAnswers(services_, loaded);
  EXPECT_EQ(loaded, answers);
  EXPECT_FALSE(c_->Exists("APP\\UPDATE.REM"));
}

// Names a temporary file might use are already taken, one by a read-only file and one by a
// directory. The save must succeed all the same and leave them as they were.
TEST_F(RememberedAnswersTest, SaveTouchesNoFileButItsOwn) {
  c_->AddFile("UPDATE.REM", "old\r\n");
  c_->AddFile("UPDATE.NEW", "mine", {.readOnly = true});
  c_->AddFile("UPDATE.OLD", "mine too");
  c_->AddDirectory("UPD~0000.TMP");
  c_->AddFile("UPD~0001.TMP", "and this");
  SaveRememberedAnswers(services_, kExample);
  EXPECT_EQ(c_->Contents("UPDATE.REM"), kExampleLine);
  EXPECT_EQ(c_->Names(), (std::vector<std::string>{"UPDATE.REM", "UPDATE.NEW", "UPDATE.OLD",
                                                   "UPD~0000.TMP", "UPD~0001.TMP"}));
  EXPECT_EQ(c_->Contents("UPDATE.NEW"), "mine");
  EXPECT_EQ(c_->Contents("UPDATE.OLD"), "mine too");
  EXPECT_EQ(c_->Contents("UPD~0001.TMP"), "and this");
}

// A memory drive on which every step that changes it (making, writing,
// closing, removing, renaming, replacing a file, starting and committing a
// replacement) can be made to fail: the
// one step numbered `failAt`, or, when `dies`, every step from it on, as if
// the program were killed there and nothing after it happened.
class FaultyDrive : public MemoryDrive {
 public:
  int steps = 0;
  int failAt = 0;  // 0: no step fails
  bool dies = false;

  // Called before the real operation, so a failed step leaves the drive beneath unchanged. With
  // failAt 2, step 2 fails and step 3 goes through; with dies also set, step 3 and later ones fail
  // too.
  dos::Status Step() {
    ++steps;
    const bool fails = failAt != 0 && (steps == failAt || (dies && steps > failAt));
    if (fails) return dos::DosError::kWriteFault;
    return dos::Done{};
  }

  dos::Result<std::unique_ptr<dos::DriveFile>> Create(const dos::PathComponents& path) override {
    if (auto step = Step(); !step) return step.error();
    auto file = MemoryDrive::Create(path);
    if (!file.ok()) return file.error();
    return std::unique_ptr<dos::DriveFile>(
        std::make_unique<FaultyFile>(*this, std::move(file).value()));
  }
  dos::Result<std::unique_ptr<dos::Replacement>> OpenReplacement(
      const dos::PathComponents& path, std::optional<std::uint32_t> size) override {
    if (auto step = Step(); !step) return step.error();
    auto file = MemoryDrive::OpenReplacement(path, size);
    if (!file.ok()) return file.error();
    return std::unique_ptr<dos::Replacement>(
        std::make_unique<FaultyFile>(*this, std::move(file).value()));
  }
  dos::Status Remove(const dos::PathComponents& path) override {
    if (auto step = Step(); !step) return step;
    return MemoryDrive::Remove(path);
  }
  dos::Status Rename(const dos::PathComponents& from, const dos::PathComponents& to) override {
    if (auto step = Step(); !step) return step;
    return MemoryDrive::Rename(from, to);
  }
  dos::Status Replace(const dos::PathComponents& from, const dos::PathComponents& to) override {
    if (auto step = Step(); !step) return step;
    return MemoryDrive::Replace(from, to);
  }

 private:
  // One wrapper serves plain files and replacements. Reading and seeking change nothing on the
  // drive, so they are passed through uncounted.
  class FaultyFile : public dos::Replacement {
   public:
    // replacement_ stays null here, so Commit must not be called on such an object; Create returns
    // it as a DriveFile.
    FaultyFile(FaultyDrive& drive, std::unique_ptr<dos::DriveFile> inner)
        : drive_(drive), inner_(std::move(inner)) {}
    FaultyFile(FaultyDrive& drive, std::unique_ptr<dos::Replacement> inner)
        : drive_(drive), replacement_(inner.get()), inner_(std::move(inner)) {}
    dos::Status Commit(std::optional<dos::DosTimestamp> written) override {
      if (auto step = drive_.Step(); !step) return step;
      return replacement_->Commit(written);
    }
    dos::Result<std::size_t> Read(std::span<char> buffer) override { return inner_->Read(buffer); }
    dos::Status Write(std::string_view bytes) override {
      if (auto step = drive_.Step(); !step) return step;
      return inner_->Write(bytes);
    }
    dos::Status Seek(std::uint32_t position) override { return inner_->Seek(position); }
    dos::Result<std::uint32_t> Length() override { return inner_->Length(); }
    dos::Status Close() override {
      if (auto step = drive_.Step(); !step) return step;
      return inner_->Close();
    }
    bool readOnly() const override { return inner_->readOnly(); }

   private:
    FaultyDrive& drive_;
    // Must stay declared before inner_: members are initialized in declaration order, and the
    // constructor has to take inner.get() before inner_ moves the object away. The other way round
    // this pointer would be null.
    dos::Replacement* replacement_ = nullptr;
    std::unique_ptr<dos::DriveFile> inner_;
  };
};

// The save failed, or cut short, at every step of its sequence.
TEST(SaveRememberedAnswers, FailedOrCutShortAtAnyStepLeavesTheOldOrTheNewFileWhole) {
  const std::string old = "\"C:\",\"A:\",\"\\OLD\",5,\"X\",\"N\",1,1,1\r\n";
  std::unique_ptr<system::DosSystem> dos;  // owns the drive between runs
  // Saves once on a fresh drive holding the old file and returns the error number, 0 for none. The
  // drive passed back belongs to dos and lasts until the next run.
  auto run = [&](int failAt, bool dies, FaultyDrive*& drive) {
    system::DriveTable drives;
    auto made = std::make_unique<FaultyDrive>();
    drive = made.get();
    drive->AddFile("UPDATE.REM", old);
    drive->failAt = failAt;
    drive->dies = dies;
    drives.Add('C', std::move(made));
    dos = std::make_unique<system::DosSystem>(std::move(drives));
    FakeConsole console;
    runtime::Files files(*dos);
    FakeCommandRunner commands;
    runtime::Services services{console, *dos, files, commands};
    return ErrorOf([&] { SaveRememberedAnswers(services, kExample); });
  };
  FaultyDrive* drive = nullptr;
  // An undisturbed save tells how many steps there are. If there are 3, the loop below makes 6
  // more runs, two for each step.
  ASSERT_EQ(run(0, false, drive), 0);
  const int steps = drive->steps;
  EXPECT_GE(steps, 3);  // start, write, commit
  for (int failAt = 1; failAt <= steps; ++failAt) {
    // The write fault that Step reports surfaces as error 25.
    EXPECT_EQ(run(failAt, false, drive), 25) << "step " << failAt << " failed";
    EXPECT_EQ(drive->Contents("UPDATE.REM"), old) << "step " << failAt << " failed";
    EXPECT_EQ(drive->Names(), std::vector<std::string>{"UPDATE.REM"}) << "step " << failAt;

    (void)run(failAt, true, drive);
    // A killed program reports no error, so the result is ignored. The names are not compared
    // either, because with every later step failing a temporary file could not be removed.
    const std::string left = drive->Contents("UPDATE.REM");
    EXPECT_TRUE(left == old || left == kExampleLine) << "cut short at step " << failAt;
  }
}

struct SaveFailure {
  const char* name;
  std::function<void(MemoryDrive&)> arrange;
  int error;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SaveFailure; otherwise a failing case is shown as raw bytes.
void PrintTo(const SaveFailure& failure, std::ostream* out) {
  *out << failure.name;
}

class FailedSaveTest : public RememberedAnswersTest,
                       public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(FailedSaveTest, LeavesTheOldFileAsItWas) {
  const std::string old = "\"C:\",\"A:\",\"\\OLD\",5,\"X\",\"N\",1,1,1\r\n";
  c_->AddFile("UPDATE.REM", old);
  GetParam().arrange(*c_);
  EXPECT_EQ(ErrorOf([&] { SaveRememberedAnswers(services_, kExample); }), GetParam().error);
  c_->SetMedium(dos::DosError::kNone);
  EXPECT_EQ(c_->Contents("UPDATE.REM"), old);
  EXPECT_EQ(c_->Names(), std::vector<std::string>{"UPDATE.REM"});
}

// The full drive has 10 bytes left for a line of 39. The last argument makes the case names part
// of the test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedSaveTest,
    ::testing::Values(
        SaveFailure{"FullDrive", [](MemoryDrive& c) { c.SetSpaceLeft(10); }, 61},
        SaveFailure{"ReadOnlyFile", [](MemoryDrive& c) { c.SetReadOnly("UPDATE.REM", true); }, 75},
        SaveFailure{"DriveNotReady", [](MemoryDrive& c) { c.SetMedium(dos::DosError::kNotReady); },
                    71},
        SaveFailure{"WriteProtectedDrive",
                    [](MemoryDrive& c) { c.SetMedium(dos::DosError::kWriteProtected); }, 70}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updisk::records
