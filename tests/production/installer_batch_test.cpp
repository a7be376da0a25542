#include "production/installer_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/error_of.h"
#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "fakes/memory_drive.h"
#include "runtime/files.h"
#include "system/dos_system.h"

namespace updisk::production {
namespace {

// The fixture: the batch file for subdirName "\APP", destDosVersion 3.3 and
// deleteIndices "Y", made with the support telephone number 555-0142.
constexpr const char* kFixturePhoneNumber = "555-0142";

// Where the lines that follow the answers stand in the fixture.
constexpr std::size_t kEchoLine = 0;
constexpr std::size_t kCdLine = 8;
constexpr std::size_t kIndexLine = 10;
constexpr std::size_t kPhoneLine = 34;

std::string FixtureBytes() {
  std::ifstream in(std::string(UPDISK_SOURCE_DIR) + "/tests/production/fixtures/U.BAT",
                   std::ios::binary);
  EXPECT_TRUE(in) << "no fixture";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture with the support telephone number this build writes.
std::string ExpectedBytes() {
  std::string bytes = FixtureBytes();
  const std::size_t at = bytes.find(kFixturePhoneNumber);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(bytes.find(kFixturePhoneNumber, at + 1), std::string::npos);
  if (at != std::string::npos) {
    bytes.replace(at, std::string_view(kFixturePhoneNumber).size(), kSupportPhoneNumber);
  }
  return bytes;
}

// The lines of a batch file's bytes, without their CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Ends the last line with CR LF as well, as the written file does.
std::string FileText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

records::RememberedAnswers Answers(float destDosVersion, std::string deleteIndices,
                                   std::string subdirName = "\\APP") {
  records::RememberedAnswers answers;
  answers.subdirName = std::move(subdirName);
  answers.destDosVersion = destDosVersion;
  answers.deleteIndices = std::move(deleteIndices);
  return answers;
}

TEST(InstallerBatchLines, MatchTheFixtureForDosThreePointThreeWithIndexDeletion) {
  const std::vector<std::string> expected = Lines(ExpectedBytes());
  ASSERT_EQ(expected.size(), 47u);
  EXPECT_EQ(InstallerBatchLines(Answers(3.3f, "Y")), expected);
}

// Every other set of answers changes only the lines that follow them: the
// first line, the cd line and whether the index line is there. The
// "echo off" after "a:update" stays throughout.
TEST(InstallerBatchLines, TheLinesThatFollowTheAnswers) {
  struct Case {
    float destDosVersion;
    const char* deleteIndices;
    const char* subdirName;
    // The lines that differ from the fixture.
    const char* echoLine;
    const char* cdLine;
    bool indexLine;
  };
  const Case cases[] = {
      {3.3f, "N", "\\APP", "@echo off", "cd \\APP", false},
      {3.29f, "Y", "\\APP", "echo off", "cd \\APP", true},
      {3.29f, "N", "\\APP", "echo off", "cd \\APP", false},
      {0.0f, "Y", "\\APP", "echo off", "cd \\APP", true},
      {6.0f, "N", "\\APP", "@echo off", "cd \\APP", false},
      {std::nextafter(3.3f, 0.0f), "Y", "\\APP", "echo off", "cd \\APP", true},
      // Only exactly "Y" keeps the index files' deletion.
      {6.0f, "YES", "\\APP", "@echo off", "cd \\APP", false},
      {6.0f, "y", "\\APP", "@echo off", "cd \\APP", false},
      {6.0f, "", "\\APP", "@echo off", "cd \\APP", false},
      // The directory goes in as it was answered.
      {3.3f, "Y", "\\", "@echo off", "cd \\", true},
      {3.3f, "Y", "\\SALES\\data", "@echo off", "cd \\SALES\\data", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.destDosVersion) + " \"" + c.deleteIndices + "\" " + c.subdirName);
    std::vector<std::string> expected = Lines(ExpectedBytes());
    ASSERT_EQ(expected.size(), 47u);
    expected[kEchoLine] = c.echoLine;
    expected[kCdLine] = c.cdLine;
    if (!c.indexLine) expected.erase(expected.begin() + kIndexLine);
    EXPECT_EQ(InstallerBatchLines(Answers(c.destDosVersion, c.deleteIndices, c.subdirName)),
              expected);
  }
}

// The number goes in as given, whatever it is.
TEST(InstallerBatchLines, TheSupportNumberGoesInTheLineToCall) {
  const std::pair<std::string, std::string> cases[] = {
      {"(800) 555-0199", "echo call Quorvale Inc at (800) 555-0199."},
      {"", "echo call Quorvale Inc at ."},
  };
  for (const auto& [number, phoneLine] : cases) {
    SCOPED_TRACE(number);
    std::vector<std::string> expected = Lines(ExpectedBytes());
    ASSERT_EQ(expected.size(), 47u);
    expected[kPhoneLine] = phoneLine;
    EXPECT_EQ(InstallerBatchLines(Answers(3.3f, "Y"), number), expected);
  }
}

// The source drive C: as the current drive, at its root.
struct BatchRig {
  // Filled in through the pointer handed to MemoryDriveTable. It must stay declared before dos:
  // members are initialized in order of declaration, and a later nullptr initializer would wipe
  // the address out. For the same reason files follows dos, and services comes last.
  testing::MemoryDrive* source = nullptr;
  system::DosSystem dos{testing::MemoryDriveTable({{'C', &source}})};
  runtime::Files files{dos};
  testing::FakeConsole console;
  testing::FakeCommandRunner commands;
  runtime::Services services{console, dos, files, commands};
};

TEST(WriteInstallerBatch, WritesTheLinesWithCrLfAndEntersTheApplicationDirectory) {
  BatchRig rig;
  rig.source->AddDirectory("APP");
  // A longer file of an earlier run leaves no trace.
  rig.source->AddFile("U.BAT", std::string(4000, 'x'));
  WriteInstallerBatch(rig.services, Answers(3.3f, "Y"));
  const std::string text = rig.source->Contents("U.BAT");
  EXPECT_EQ(text, ExpectedBytes());
  EXPECT_TRUE(text.ends_with("QUORVALE!!!\r\n"));
  EXPECT_EQ(text.find('\x1A'), std::string::npos);
  EXPECT_EQ(rig.dos.CurrentDirectory('C'), dos::PathComponents{"APP"});
  EXPECT_EQ(rig.console.output(), "");
  EXPECT_EQ(rig.source->Names(), (std::vector<std::string>{"APP", "U.BAT"}));
}

TEST(WriteInstallerBatch, AMissingApplicationDirectoryEndsWithPathNotFoundAfterTheFile) {
  BatchRig rig;
  EXPECT_EQ(testing::ErrorOf([&] { WriteInstallerBatch(rig.services, Answers(6.0f, "N")); }), 76);
  rig.files.CloseAll();  // as the end of the program does
  std::vector<std::string> expected = Lines(ExpectedBytes());
  expected.erase(expected.begin() + kIndexLine);
  EXPECT_EQ(rig.source->Contents("U.BAT"), FileText(expected));
  EXPECT_TRUE(rig.dos.CurrentDirectory('C').empty());
}

TEST(WriteInstallerBatch, AReadOnlyBatchFileIsAnAccessError) {
  BatchRig rig;
  rig.source->AddDirectory("APP");
  rig.source->AddFile("U.BAT", "old", {.readOnly = true});
  EXPECT_EQ(testing::ErrorOf([&] { WriteInstallerBatch(rig.services, Answers(3.3f, "Y")); }), 75);
  EXPECT_EQ(rig.source->Contents("U.BAT"), "old");
}

}  // namespace
}  // namespace updisk::production
