/*
 * Checks the numbered channels through which text is written and read: the bytes that reach the
 * drive, the moment they reach it, and the error numbers. Output gathers in a buffer and goes out
 * in blocks, at a close or when the length is asked for, so a full disk may show up later than the
 * line that caused it. The last test repeats the full-disk cases on a real file system in a child
 * process.
 */
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/e2e_support.h"
#include "fakes/error_of.h"
#include "fakes/memory_drive.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {
namespace {

using testing::ErrorOf;

class FilesTest : public ::testing::Test {
 protected:
  testing::MemoryDrive* c_ = nullptr;
  testing::MemoryDrive* a_ = nullptr;
  system::DosSystem dos_{testing::MemoryDriveTable({{'C', &c_}, {'A', &a_}})};
  Files files_{dos_};
};

TEST_F(FilesTest, PrintLineWritesTheBytesUnchangedThenCrLf) {
  files_.Open("\\u.bat", 1, FileMode::kWriteText);
  files_.PrintLine(1, "@echo off");
  // Quotes, commas and 0x1A go out as they are; nothing is escaped, and 0x1A does not end the
  // output.
  files_.PrintLine(1, std::string("\a\xFF,\"x\"\x1A"));
  files_.PrintLine(1, "");
  files_.Close(1);
  EXPECT_EQ(c_->Contents("U.BAT"), std::string("@echo off\r\n\a\xFF,\"x\"\x1A\r\n\r\n"));
  // Closing again, or a channel never opened, is ignored.
  files_.Close(1);
  files_.Close(7);
}

TEST_F(FilesTest, OutputGoesOutInBlocksOf512Bytes) {
  files_.Open("OUT.TXT", 1, FileMode::kReadWrite);
  const std::string line(98, 'x');  // 100 bytes with CR LF
  for (int i = 0; i < 5; ++i) files_.PrintLine(1, line);
  EXPECT_EQ(c_->Contents("OUT.TXT").size(), 0u);
  // Five lines make 500 bytes, short of a block, so nothing has gone out. The sixth makes 600: 512
  // are written and 88 wait until Length sends them.
  files_.PrintLine(1, line);
  EXPECT_EQ(c_->Contents("OUT.TXT").size(), 512u);
  EXPECT_EQ(files_.Length(1), 600u);  // pending output is written first
  files_.PrintLine(1, line);
  files_.Close(1);
  EXPECT_EQ(c_->Contents("OUT.TXT").size(), 700u);
}

TEST_F(FilesTest, WriteModeLeavesExactlyWhatWasWritten) {
  c_->AddFile("UPDATE.REM", std::string(2000, 'o'));
  files_.Open("\\update.rem", 1, FileMode::kWriteText);
  files_.PrintLine(1, "new");
  files_.CloseAll();
  EXPECT_EQ(c_->Contents("UPDATE.REM"), "new\r\n");
}

// Written as text, a file is a new one that takes the old one's place at
// the close: until then the old contents stay; a program that dies while
// writing leaves them whole.
TEST_F(FilesTest, WriteModeReplacesTheFileWhenItIsClosed) {
  c_->AddFile("U.BAT", "old");
  files_.Open("\\U.BAT", 1, FileMode::kWriteText);
  // 800 bytes are more than one block, so output has already left the buffer, yet the old contents
  // must still be there.
  for (int i = 0; i < 8; ++i) files_.PrintLine(1, std::string(98, 'x'));
  EXPECT_EQ(c_->Contents("U.BAT"), "old");
  files_.Close(1);
  EXPECT_EQ(c_->Contents("U.BAT").size(), 800u);
}

TEST_F(FilesTest, ReadWriteCreatesAMissingFileAndReadsAnExistingOne) {
  files_.Open("\\update.rem", 1, FileMode::kReadWrite);
  EXPECT_EQ(files_.Length(1), 0u);
  files_.CloseAll();
  EXPECT_TRUE(c_->Exists("UPDATE.REM"));

  // A read-only file still opens in this mode, but for reading; the refusal, 75, comes with the
  // first PrintLine.
  c_->AddFile("LOCKED.REM", "AB", {.readOnly = true});
  files_.Open("locked.rem", 1, FileMode::kReadWrite);
  EXPECT_EQ(files_.Length(1), 2u);
  EXPECT_EQ(files_.PeekByte(1), 'A');
  EXPECT_EQ(files_.ReadByte(1), 'A');
  EXPECT_EQ(files_.ReadByte(1), 'B');
  // At the end both calls give nullopt, however often they are made, and raise no error.
  EXPECT_EQ(files_.PeekByte(1), std::nullopt);
  EXPECT_EQ(files_.ReadByte(1), std::nullopt);
  EXPECT_EQ(ErrorOf([&] { files_.PrintLine(1, "x"); }), 75);
  files_.Close(1);
  EXPECT_EQ(c_->Contents("LOCKED.REM"), "AB");
}

TEST_F(FilesTest, ReadsPastTheFirstBlock) {
  std::string bytes;
  // 512 is not a multiple of 26, so a block of that size skipped or read twice would break the run
  // of letters.
  for (int i = 0; i < 1500; ++i) bytes += static_cast<char>('a' + i % 26);
  c_->AddFile("BIG.TXT", bytes);
  files_.Open("BIG.TXT", 1, FileMode::kReadText);
  std::string read;
  while (auto byte = files_.ReadByte(1)) read += static_cast<char>(*byte);
  EXPECT_EQ(read, bytes);
}

TEST_F(FilesTest, OpenErrors) {
  c_->AddFile("RO.TXT", "", {.readOnly = true});
  c_->AddDirectory("DIR");
  struct Case {
    const char* path;
    FileMode mode;
    int error;
  };
  const Case cases[] = {
      {"MISSING.TXT", FileMode::kReadText, 53},
      {"\\NODIR\\X.TXT", FileMode::kWriteText, 76},
      {"\\NODIR\\X.TXT", FileMode::kReadText, 76},
      {"RO.TXT", FileMode::kWriteText, 75},
      {"DIR", FileMode::kReadText, 75},
      {"A+B.TXT", FileMode::kWriteText, 64},
      {"Q:\\X.TXT", FileMode::kWriteText, 68},
  };
  // Channel 1 is used each time, so a failed Open must leave it free; otherwise the next case
  // would raise 55.
  for (const auto& test : cases) {
    EXPECT_EQ(ErrorOf([&] { files_.Open(test.path, 1, test.mode); }), test.error) << test.path;
  }
  a_->SetMedium(dos::DosError::kNotReady);
  EXPECT_EQ(ErrorOf([&] { files_.Open("A:\\X", 1, FileMode::kWriteText); }), 71);
  a_->SetMedium(dos::DosError::kReadFault);
  EXPECT_EQ(ErrorOf([&] { files_.Open("A:\\X", 1, FileMode::kWriteText); }), 57);

  files_.Open("X.TXT", 1, FileMode::kWriteText);
  EXPECT_EQ(ErrorOf([&] { files_.Open("Y.TXT", 1, FileMode::kWriteText); }), 55);
  files_.CloseAll();
}

TEST_F(FilesTest, DiskFullRaises61AfterTheFileIsClosed) {
  c_->SetSpaceLeft(100);
  files_.Open("FULL.TXT", 1, FileMode::kWriteText);
  const std::string line(98, 'x');
  for (int i = 0; i < 5; ++i) files_.PrintLine(1, line);
  // The first 500 bytes only fill the buffer. The sixth line forces out a block of 512 where 100
  // bytes are left, so the error comes here.
  EXPECT_EQ(ErrorOf([&] { files_.PrintLine(1, line); }), 61);
  EXPECT_FALSE(files_.IsOpen(dos_.Resolve("FULL.TXT")->path));
  files_.Open("OTHER.TXT", 1, FileMode::kWriteText);  // the channel is free again
  files_.PrintLine(1, line);
  // One line stays in the buffer, so this time the close does the writing and raises 61. The open
  // that follows shows that the channel is free even so.
  EXPECT_EQ(ErrorOf([&] { files_.Close(1); }), 61);
  files_.Open("THIRD.TXT", 1, FileMode::kWriteText);
  files_.Close(1);
}

// A real folder drive on a small file system of its own: 64 KiB and three
// inodes (the root and two files). It is mounted in a private mount
// namespace of a child process, which reports the errors it met. A file
// that did not fit is not left behind: its inode is free again.
TEST(FilesOnAFullFolder, FullDirectoryIs67AndFullDiskIs61) {
  testing::Workspace workspace;
  const auto folder = workspace.MakeFolder("disk");
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::string result = "skip";
    // The order matters: a new mount namespace, then private propagation so the mount cannot reach
    // the parent's, then the tmpfs. If one call fails, the result stays "skip".
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("updisk-test", folder.c_str(), "tmpfs", 0, "size=64k,nr_inodes=3") == 0) {
      system::DosSystem dos(system::DriveTable::FromMappings({{'C', folder}}));
      Files files(dos);
      files.Open("FIRST.TXT", 1, FileMode::kWriteText);
      const int full = ErrorOf([&] {
        // Each line is 512 bytes with CR LF, so 1000 of them are far more than 64 KiB.
        for (int i = 0; i < 1000; ++i) files.PrintLine(1, std::string(510, 'x'));
      });
      const bool leftBehind = std::filesystem::exists(folder / "FIRST.TXT");
      // These two take both free inodes, which works only if the first file gave its own back.
      for (const char* name : {"SECOND.TXT", "THIRD.TXT"}) {
        files.Open(name, 1, FileMode::kWriteText);
        files.Close(1);
      }
      const int noEntry = ErrorOf([&] { files.Open("FOURTH.TXT", 1, FileMode::kWriteText); });
      result = std::to_string(full) + " " + std::to_string(noEntry) + (leftBehind ? " left" : "");
    }
    // The pipe is the child's one way to report. It then leaves through _exit, so it does not run
    // the rest of the test.
    [[maybe_unused]] const auto written = ::write(report[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string result;
  char buffer[64];
  // The parent has closed its own write end, so read returns 0 once the child is gone; otherwise
  // this loop would not end.
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (result == "skip") GTEST_SKIP() << "needs root: a private mount namespace for a small tmpfs";
  EXPECT_EQ(result, "61 67");
}

}  // namespace
}  // namespace updisk::runtime
