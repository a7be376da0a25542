// The release record of whole runs with the real commands: what it says of
// each diskette, held against the images as independent tools read them
// (mtools, and zlib's CRC-32); where it is written; an incomplete disk with
// its reason; and runs broken off or ended by a signal, still recorded.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/production_e2e_support.h"
#include "records/release_record.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string DiskText(int disk) {
  return "contents of disk " + std::to_string(disk) + "\r\n";
}

class ReleaseRecordRun : public ProductionRun {
 protected:
  ReleaseRecordRun() : ProductionRun(/*archivesReady=*/false) {}

  void AddArchive(int disk) {
    ZipWriter zip;
    zip.files = {{"DISK" + std::to_string(disk) + ".TXT", DiskText(disk)},
                 {"DATA/D" + std::to_string(disk) + ".DBF", std::string(300, 'd')}};
    workspace_.WriteFile("c/APP/NAME" + std::to_string(disk) + ".ZIP", zip.Build());
  }

  ProgramRun RunOnto(const std::string& input, const std::string& diskette,
                     std::map<std::string, std::string> environment = {}) {
    environment["UPDISK_DRIVES"] = "C=" + c_.string() + ";A=" + diskette;
    return RunBuiltProgram(BuiltProgram("updisk"), {}, input, environment, c_);
  }

  // The one record in `folder`, read back.
  static records::ReleaseRecord OnlyRecordIn(const fs::path& folder) {
    const std::vector<fs::path> found = ReleaseRecordsIn(folder);
    EXPECT_EQ(found.size(), 1u) << folder;
    if (found.empty()) return {};
    std::ifstream in(found.front(), std::ios::binary);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto record = records::ReadRecordJson(json);
    EXPECT_TRUE(record.ok()) << (record.ok() ? "" : record.error().message) << json;
    return record.ok() ? *record : records::ReleaseRecord{};
  }

  // A file of an image, as mtools reads it.
  static std::string ImageFile(const fs::path& image, const std::string& name) {
    const fs::path copy = image.parent_path() / "copied.bin";
    const ProgramRun run =
        RunFatPeer("mcopy", {"-n", "-o", "-i", image.string(), "::" + name, copy.string()},
                   image.parent_path());
    EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
    std::ifstream in(copy, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(copy);
    return bytes;
  }
};

// Two sets of two disks onto a disk changer: the record lies beside the
// images and names each, in order, with its set and disk, and every file
// on it with the size and CRC-32 that the image holds.
TEST_F(ReleaseRecordRun, NamesEveryDisketteOfAChangerRunWithItsFilesAsTheImagesHoldThem) {
  AddArchive(1);
  AddArchive(2);
  const fs::path out = workspace_.MakeFolder("out");
  const auto before = std::chrono::system_clock::now();
  const ProgramRun run =
      RunOnto("\n\n\n3.3\nNAME\n\n2\n2\n\n" + std::string(4, '\n'), (out / "DISK###.IMG").string());
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_EQ(WithoutReleaseRecord(NamesIn(c_ / "APP")),
            (std::set<std::string>{"NAME1.ZIP", "NAME2.ZIP"}));
  EXPECT_TRUE(ReleaseRecordsIn(c_ / "APP").empty());

  const records::ReleaseRecord record = OnlyRecordIn(out);
  // The stem is the local time of the start.
  const std::time_t started = std::chrono::system_clock::to_time_t(before);
  std::tm local{};
  ::localtime_r(&started, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  EXPECT_TRUE(record.started.starts_with(day)) << record.started;
  EXPECT_TRUE(std::regex_match(record.started,
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                          "[+-][0-9]{2}:[0-9]{2}")))
      << record.started;
  EXPECT_TRUE(record.ended.has_value());
  EXPECT_EQ(record.end, "completed");
  EXPECT_EQ(record.answers.zipMainName, "NAME");
  EXPECT_EQ(record.answers.diskCount, 2);

  ASSERT_EQ(record.diskettes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const records::RecordedDiskette& diskette = record.diskettes[i];
    SCOPED_TRACE(diskette.medium);
    EXPECT_EQ(diskette.set, 1 + i / 2);
    EXPECT_EQ(diskette.disk, 1 + i % 2);
    EXPECT_EQ(diskette.medium, "DISK00" + std::to_string(i + 1) + ".IMG");
    EXPECT_TRUE(diskette.complete);
    EXPECT_FALSE(diskette.reason.has_value());
    ASSERT_EQ(diskette.files.size(), 2u);
    for (const records::DisketteFile& file : diskette.files) {
      const std::string bytes = ImageFile(out / diskette.medium, file.name);
      EXPECT_EQ(file.size, bytes.size()) << file.name;
      EXPECT_EQ(file.crc32, ZlibCrc(bytes)) << file.name;
      EXPECT_EQ(file.date.size(), 19u) << file.date;
    }
    EXPECT_EQ(diskette.files[0].name, "UPDATE.EXE");
    EXPECT_EQ(diskette.files[1].name, "U.BAT");
    const std::string disk = std::to_string(diskette.disk);
    const std::vector<records::ArchiveMember> members = {
        {"DISK" + disk + ".TXT", static_cast<std::uint32_t>(DiskText(diskette.disk).size()),
         ZlibCrc(DiskText(diskette.disk))},
        {"DATA\\D" + disk + ".DBF", 300, ZlibCrc(std::string(300, 'd'))}};
    EXPECT_EQ(diskette.archive, members);
  }
  // The JSON's own form: CRC-32s as 8 lower-case hex digits.
  const std::string json =
      workspace_.ReadFile(fs::relative(ReleaseRecordsIn(out)[0], workspace_.root()));
  EXPECT_THAT(json, HasSubstr("\"crc32\": \"" + records::CrcText(ZlibCrc(DiskText(1))) + "\""));
  EXPECT_TRUE(std::regex_search(json, std::regex("\"crc32\": \"[0-9a-f]{8}\"")));
  EXPECT_FALSE(std::regex_search(json, std::regex("\"crc32\": \"[^\"]*[A-F]")));
}

// Onto a folder, the record goes into the application's folder; a disk whose
// archive is missing is recorded as not complete, with the line the run
// showed for it. UPDISK_RECORDS puts the record in a folder of its own.
TEST_F(ReleaseRecordRun, AnIncompleteDiskIsRecordedWithTheLineTheRunShowed) {
  AddArchive(1);
  // Enter at the check's question goes on without NAME2.ZIP.
  const std::string input = std::string(kDialogueAnswers) + "\n\n\nK\n";
  const ProgramRun run = RunOnto(input, a_.string());
  EXPECT_EQ(run.exitStatus, 1) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("Command failed: zip2exe -j NAME2\r\n"));
  const records::ReleaseRecord record = OnlyRecordIn(c_ / "APP");
  ASSERT_EQ(record.diskettes.size(), 2u);
  EXPECT_TRUE(record.diskettes[0].complete);
  EXPECT_EQ(record.diskettes[0].medium, a_.string());
  const records::RecordedDiskette& second = record.diskettes[1];
  EXPECT_FALSE(second.complete);
  EXPECT_EQ(second.reason, "Command failed: zip2exe -j NAME2");
  // What the diskette holds after it: only U.BAT, disk 1's program killed.
  ASSERT_EQ(second.files.size(), 1u);
  EXPECT_EQ(second.files[0].name, "U.BAT");
  EXPECT_TRUE(second.archive.empty());

  const fs::path elsewhere = workspace_.root() / "records/2027";
  const ProgramRun again = RunOnto(input, workspace_.MakeFolder("a2").string(),
                                   {{"UPDISK_RECORDS", elsewhere.string()}});
  EXPECT_EQ(again.exitStatus, 1) << again.output << again.errorOutput;
  EXPECT_THAT(again.errorOutput, ::testing::Not(HasSubstr("record")));
  EXPECT_EQ(OnlyRecordIn(elsewhere).diskettes.size(), 2u);
  EXPECT_EQ(ReleaseRecordsIn(c_ / "APP").size(), 1u);  // only the first run's
}

// A record that cannot be written is a line on standard error, and the run
// ends as it would have; none is ever written onto the destination drive.
TEST_F(ReleaseRecordRun, ARecordThatCannotBeWrittenIsALineOnStandardErrorOnly) {
  AddArchive(1);
  AddArchive(2);
  // Disk 2 meets disk 1's files, and K kills them.
  const std::string input = std::string(kDialogueAnswers) + "\n\nK\n";
  workspace_.WriteFile("plain-file", "not a folder");
  const struct {
    std::string folder;
    std::string says;
  } cases[] = {
      {(workspace_.root() / "plain-file").string(), "the release record was not written: "},
      {(a_ / "RECORDS").string(), "lies on the destination drive A:"},
  };
  for (const auto& [folder, says] : cases) {
    SCOPED_TRACE(folder);
    fs::remove_all(a_);
    fs::create_directory(a_);
    const ProgramRun run = RunOnto(input, a_.string(), {{"UPDISK_RECORDS", folder}});
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
    EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n"));
    EXPECT_THAT(run.errorOutput, HasSubstr("updisk: the release record was not written: "));
    EXPECT_THAT(run.errorOutput, HasSubstr(says));
    EXPECT_EQ(NamesIn(a_), (std::set<std::string>{"U.BAT", "UPDATE.EXE"}));
  }
}

// Broken off at the prompt for disk 2, by the break key or by SIGTERM: disk
// 1 stays recorded. A break is an end the record names; SIGTERM ends the
// program at once, and the record keeps what it said after disk 1.
TEST_F(ReleaseRecordRun, ARunBrokenOffDuringProductionIsStillRecorded) {
  AddArchive(1);
  AddArchive(2);
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    const fs::path out = workspace_.MakeFolder("out" + std::to_string(signalNumber));
    const fs::path output = workspace_.root() / "output";
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const int outFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(outFd, 0);
    std::vector<std::string> environment = EnvironmentWithout([](std::string_view entry) {
      return entry.starts_with("UPDISK_") || entry.starts_with("COMSPEC=");
    });
    environment.push_back("UPDISK_DRIVES=C=" + c_.string() +
                          ";A=" + (out / "DISK###.IMG").string());
    const pid_t child =
        StartProgram({BuiltProgram("updisk").string()}, environment, c_, input[0], outFd, -1);
    ::close(input[0]);
    ::close(outFd);
    const std::string typed = std::string(kDialogueAnswers) + "\n";
    ASSERT_EQ(::write(input[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const std::string prompt = "Insert update disk #2.  Press <ENTER> to begin copy.";
    for (int wait = 0; wait < 1000 && !workspace_.ReadFile("output").ends_with(prompt); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool atPrompt = workspace_.ReadFile("output").ends_with(prompt);
    if (atPrompt) ::kill(child, signalNumber);
    ::close(input[1]);
    const int status = WaitForProgram(child);
    ASSERT_TRUE(atPrompt) << workspace_.ReadFile("output");
    const records::ReleaseRecord record = OnlyRecordIn(out);
    ASSERT_EQ(record.diskettes.size(), 1u);
    EXPECT_TRUE(record.diskettes[0].complete);
    EXPECT_EQ(record.diskettes[0].medium, "DISK001.IMG");
    if (signalNumber == SIGINT) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(record.end, "break");
      EXPECT_TRUE(record.ended.has_value());
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_FALSE(record.end.has_value());
      EXPECT_FALSE(record.ended.has_value());
    }
  }
}

// Each write of the record is flushed before it replaces the old one, so a
// power cut leaves the old or the new record whole; the folder's new names
// are flushed when the production loop begins and when the run ends only,
// not for every diskette.
TEST_F(ReleaseRecordRun, ItsFolderIsFlushedAtTheStartAndTheEndAloneHoweverManyDisksTheRunMakes) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs strace, and ptrace allowed here";
  }
  AddArchive(1);
  AddArchive(2);
  AddArchive(3);
  const fs::path out = workspace_.MakeFolder("out");
  const fs::path records = workspace_.MakeFolder("records");
  const fs::path log = workspace_.root() / "calls.log";
  const ProgramRun run = RunBuiltProgram(
      "/usr/bin/strace",
      {"-f", "-qq", "-y", "-e", "trace=fdatasync,fsync,rename", "-o", log.string(),
       BuiltProgram("updisk").string()},
      "\n\n\n3.3\nNAME\n\n3\n\n\n" + std::string(6, '\n'),
      {{"UPDISK_DRIVES", "C=" + c_.string() + ";A=" + (out / "DISK###.IMG").string()},
       {"UPDISK_RECORDS", records.string()},
       {"ASAN_OPTIONS", "detect_leaks=0"}},
      c_);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_EQ(OnlyRecordIn(records).diskettes.size(), 3u);
  int dataFlushes = 0, renames = 0, folderFlushes = 0;
  const std::string folder = "<" + fs::canonical(records).string() + ">";
  std::istringstream lines(workspace_.ReadFile("calls.log"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(".updisk-record-") != std::string::npos) {
      if (line.find("fdatasync(") != std::string::npos) ++dataFlushes;
      if (line.find("rename(") != std::string::npos) ++renames;
    }
    if (line.find("fsync(") != std::string::npos && line.find(folder) != std::string::npos) {
      ++folderFlushes;
    }
  }
  // The start, each diskette begun and finished, the end: 8 writes of the
  // JSON and the label sheet each.
  EXPECT_EQ(renames, 16);
  EXPECT_EQ(dataFlushes, renames);
  EXPECT_EQ(folderFlushes, 4);
}

// The quiet ends and an unhandled error, each named with the line the run
// showed last; a diskette the run began to write to (the answer K) and did
// not finish is recorded as not complete, with that line as its reason.
TEST_F(ReleaseRecordRun, EachEndOfTheRunIsNamedWithItsLastLine) {
  AddArchive(1);
  // An occupied folder; an image that is not there; an image whose kill
  // stops at a read-only file.
  workspace_.WriteFile("a/OLD.TXT", "occupied");
  const fs::path locked = workspace_.root() / "locked.img";
  ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", locked.string(), "1440"}, workspace_.root()).exitStatus,
            0);
  workspace_.WriteFile("LOCKED.TXT", "kept");
  ASSERT_EQ(
      RunFatPeer("mcopy", {"-i", locked.string(), "LOCKED.TXT", "::LOCKED.TXT"}, workspace_.root())
          .exitStatus,
      0);
  ASSERT_EQ(RunFatPeer("mattrib", {"-i", locked.string(), "+r", "::LOCKED.TXT"}, workspace_.root())
                .exitStatus,
            0);
  const std::string oneDisk = "\n\n\n3.3\nNAME\n\n1\n\n\n\n";
  const struct {
    std::string diskette;
    std::string answer;
    int status;
    std::string end;
    std::string endText;
    bool begun;
  } cases[] = {
      {a_.string(), "A\n", 0, "abort", "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: A",
       false},
      {(workspace_.root() / "none.img").string(), "", 0, "dos-error", "DOS error 71", false},
      {locked.string(), "K\n", 255, "error", "Path/File access error in line 0 of module KOPLAR",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    for (const fs::path& old : ReleaseRecordsIn(c_ / "APP")) fs::remove(old);
    const ProgramRun run = RunOnto(oneDisk + c.answer, c.diskette);
    EXPECT_EQ(run.exitStatus, c.status) << run.output << run.errorOutput;
    const records::ReleaseRecord record = OnlyRecordIn(c_ / "APP");
    EXPECT_EQ(record.end, c.end);
    ASSERT_TRUE(record.endText.has_value());
    EXPECT_TRUE(record.endText->starts_with(c.endText)) << *record.endText;
    ASSERT_EQ(record.diskettes.size(), c.begun ? 1u : 0u);
    if (c.begun) {
      EXPECT_FALSE(record.diskettes[0].complete);
      EXPECT_EQ(record.diskettes[0].reason, record.endText);
      ASSERT_EQ(record.diskettes[0].files.size(), 1u);
      EXPECT_EQ(record.diskettes[0].files[0].name, "LOCKED.TXT");
    }
  }
}

// updisk-check holds diskettes against the record of the run that made
// them: each of a changer's images, and the files of one copied into a
// folder, are their set and disk; a changed file, a foreign diskette and
// one that cannot be read are not, and each says why.
TEST_F(ReleaseRecordRun, TheCheckTellsEachDisketteOrWhatDiffers) {
  AddArchive(1);
  AddArchive(2);
  const fs::path out = workspace_.MakeFolder("out");
  const ProgramRun run =
      RunOnto("\n\n\n3.3\nNAME\n\n2\n2\n\n" + std::string(4, '\n'), (out / "DISK###.IMG").string());
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  const std::vector<fs::path> found = ReleaseRecordsIn(out);
  ASSERT_EQ(found.size(), 1u);
  const std::string record = found.front().string();
  auto check = [&](const std::vector<std::string>& media) {
    std::vector<std::string> arguments = {record};
    arguments.insert(arguments.end(), media.begin(), media.end());
    return RunBuiltProgram(BuiltProgram("updisk-check"), arguments, "", {}, workspace_.root());
  };

  std::vector<std::string> images;
  for (int number = 1; number <= 4; ++number) {
    images.push_back((out / ("DISK00" + std::to_string(number) + ".IMG")).string());
  }
  const ProgramRun all = check(images);
  EXPECT_EQ(all.exitStatus, 0) << all.output << all.errorOutput;
  EXPECT_EQ(all.output, images[0] + ": set 1 disk 1 of NAME\n" + images[1] +
                            ": set 1 disk 2 of NAME\n" + images[2] + ": set 2 disk 1 of NAME\n" +
                            images[3] + ": set 2 disk 2 of NAME\n");

  // Disk 2 of set 1 with its U.BAT changed; a folder holding disk 1's files
  // and one more (copied now, so no date tells the sets apart); a diskette of another job; a medium
  // that is not there.
  const fs::path changed = workspace_.root() / "changed.img";
  fs::copy_file(images[1], changed);
  workspace_.WriteFile("U.BAT", "@echo off\r\necho another batch file\r\n");
  ASSERT_EQ(
      RunFatPeer("mcopy", {"-o", "-i", changed.string(), "U.BAT", "::U.BAT"}, workspace_.root())
          .exitStatus,
      0);
  const fs::path folder = workspace_.MakeFolder("folder");
  for (const char* name : {"UPDATE.EXE", "U.BAT"}) {
    workspace_.WriteFile(fs::path("folder") / name, ImageFile(out / "DISK001.IMG", name));
  }
  workspace_.WriteFile("folder/NOTES.TXT", "the operator's notes");
  const fs::path foreign = workspace_.root() / "foreign.img";
  ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", foreign.string(), "1440"}, workspace_.root()).exitStatus,
            0);
  ASSERT_EQ(RunFatPeer("mcopy", {"-i", foreign.string(), "U.BAT", "::OTHER.BAT"}, workspace_.root())
                .exitStatus,
            0);
  const fs::path missing = workspace_.root() / "missing.img";
  const ProgramRun mixed =
      check({changed.string(), folder.string(), foreign.string(), missing.string()});
  EXPECT_EQ(mixed.exitStatus, 1) << mixed.output << mixed.errorOutput;
  const std::string changedBatch = "@echo off\r\necho another batch file\r\n";
  const std::string batch = ImageFile(out / "DISK002.IMG", "U.BAT");
  EXPECT_EQ(
      mixed.output,
      changed.string() + ": differs from set 1 disk 2: U.BAT differs (" +
          std::to_string(changedBatch.size()) + " bytes, CRC-32 " +
          records::CrcText(ZlibCrc(changedBatch)) + "; the record has " +
          std::to_string(batch.size()) + " bytes, CRC-32 " + records::CrcText(ZlibCrc(batch)) +
          ")\n" + folder.string() +
          ": set 1 disk 1 or set 2 disk 1 (the same files) of NAME; it also holds NOTES.TXT\n" +
          foreign.string() +
          ": no diskette of the record: none of its files is one the record names\n" +
          missing.string() + ": cannot be read: Drive not ready\n");

  // A record that cannot be read, and too few arguments.
  workspace_.WriteFile("broken.json", "{\"updisk\": ");
  const ProgramRun broken = RunBuiltProgram(BuiltProgram("updisk-check"),
                                            {"broken.json", images[0]}, "", {}, workspace_.root());
  EXPECT_EQ(broken.exitStatus, 2);
  EXPECT_EQ(broken.errorOutput, "updisk-check: broken.json: not JSON at byte 11\n");
  EXPECT_EQ(
      RunBuiltProgram(BuiltProgram("updisk-check"), {record}, "", {}, workspace_.root()).exitStatus,
      2);
}

}  // namespace
}  // namespace updisk::testing
