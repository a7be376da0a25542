// Whole runs with the real commands onto diskettes that still hold last
// release's 1.3 MB UPDATE.EXE, left alone (L): the new program and batch
// file take the old ones' places, side by side where the diskette holds
// both and in place where it holds only one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "e2e/e2e_support.h"
#include "e2e/production_e2e_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Bytes that no compression makes smaller, as a program's are.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

int RunShell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

constexpr std::size_t kOldProgram = 1300 * 1024;

struct LeaveCase {
  const char* name;
  bool images;             // diskette images, or folders
  std::size_t newPayload;  // bytes archived for each set's disk
};

void PrintTo(const LeaveCase& c, std::ostream* out) {
  *out << c.name;
}

class LeaveAloneRun : public ProductionRun, public ::testing::WithParamInterface<LeaveCase> {
 protected:
  ProgramRun RunOnto(const std::string& diskettes) {
    const std::string drives = "C=" + c_.string() + ";A=" + diskettes;
    // One disk, two sets; each diskette is listed, holds files, and is
    // left alone.
    return RunBuiltProgram(BuiltProgram("updisk"), {},
                           DialogueWithCounts("1\n2\n\n") + "\nL\n\nL\n",
                           {{"UPDISK_DRIVES", drives}}, c_);
  }
};

TEST_P(LeaveAloneRun, LastReleasesProgramGivesWayToTheNewOne) {
  const LeaveCase& c = GetParam();
  const std::string payload = Noise(c.newPayload, 7);
  ZipWriter zip;
  zip.files = {{"DISK1.TXT", "contents of disk 1\r\n"}, {"PAYLOAD.BIN", payload}};
  workspace_.WriteFile("c/APP/NAME1.ZIP", zip.Build());
  workspace_.WriteFile("payload.bin", payload);
  workspace_.WriteFile("old/UPDATE.EXE", Noise(kOldProgram, 1));
  workspace_.WriteFile("old/U.BAT", "@echo old release\r\n");

  const fs::path out = workspace_.MakeFolder("out");
  std::vector<fs::path> diskettes;
  for (const char* number : {"1", "2"}) {
    if (c.images) {
      const fs::path image = out / (std::string("DISK") + number + ".IMG");
      ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", image.string(), "1440"}, out).exitStatus, 0);
      ASSERT_EQ(RunFatPeer("mcopy",
                           {"-i", image.string(), (workspace_.root() / "old/UPDATE.EXE").string(),
                            (workspace_.root() / "old/U.BAT").string(), "::"},
                           out)
                    .exitStatus,
                0);
      diskettes.push_back(image);
    } else {
      const fs::path folder =
          workspace_.MakeFolder(fs::path("out") / (std::string("DISK") + number));
      fs::copy_file(workspace_.root() / "old/UPDATE.EXE", folder / "UPDATE.EXE");
      fs::copy_file(workspace_.root() / "old/U.BAT", folder / "U.BAT");
      diskettes.push_back(folder);
    }
  }
  const ProgramRun run = RunOnto((out / (c.images ? "DISK#.IMG" : "DISK#")).string());
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, Not(HasSubstr("Insufficient disk space")));
  EXPECT_THAT(run.output, Not(HasSubstr("Cannot make directory entry")));
  EXPECT_THAT(run.output, Not(HasSubstr("not complete")));
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;

  for (const fs::path& diskette : diskettes) {
    SCOPED_TRACE(diskette.filename().string());
    const fs::path program = workspace_.root() / ("copied-" + diskette.stem().string() + ".exe");
    if (c.images) {
      EXPECT_EQ(RunFatPeer("fsck.fat", {"-n", diskette.string()}, out).exitStatus, 0);
      EXPECT_EQ(RunFatPeer("mdir", {"-b", "-i", diskette.string(), "::"}, out).output,
                "::/UPDATE.EXE\n::/U.BAT\n");
      ASSERT_EQ(
          RunFatPeer("mcopy", {"-i", diskette.string(), "::UPDATE.EXE", program.string()}, out)
              .exitStatus,
          0);
    } else {
      EXPECT_EQ(std::distance(fs::directory_iterator(diskette), fs::directory_iterator()), 2);
      fs::copy_file(diskette / "UPDATE.EXE", program);
    }
    // The new program, whole: its archive tests good and holds this
    // release's payload.
    EXPECT_EQ(RunShell("unzip -t '" + program.string() + "'"), 0);
    EXPECT_EQ(RunShell("unzip -p '" + program.string() + "' PAYLOAD.BIN | cmp -s - '" +
                       (workspace_.root() / "payload.bin").string() + "'"),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Diskettes, LeaveAloneRun,
                         ::testing::Values(LeaveCase{"ImagesHoldingBoth", true, 60 * 1024},
                                           LeaveCase{"ImagesHoldingOne", true, 900 * 1024},
                                           LeaveCase{"Folders", false, 900 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// COPY gives the copy its source's date and time (to the two seconds a
// DOS time holds), onto an image and into a folder, over an older file.
TEST_F(ProductionRun, CopyKeepsTheSourcesDateAndTime) {
  workspace_.WriteFile("c/X.TXT", "this release");
  ASSERT_EQ(RunShell("touch -d '2019-07-14 13:05:08' '" + (c_ / "X.TXT").string() + "'"), 0);
  const fs::path image = workspace_.root() / "A.IMG";
  ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", image.string(), "1440"}, workspace_.root()).exitStatus,
            0);
  workspace_.WriteFile("a/X.TXT", "last release");
  for (const fs::path& target : {image, a_}) {
    SCOPED_TRACE(target.filename().string());
    for (int twice = 0; twice < 2; ++twice) {  // a new file, then over it
      const ProgramRun run =
          RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", "copy C:\\X.TXT A:"}, "",
                          {{"UPDISK_DRIVES", "C=" + c_.string() + ";A=" + target.string()}}, c_);
      ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
    }
  }
  EXPECT_THAT(RunFatPeer("mdir", {"-i", image.string(), "::X.TXT"}, workspace_.root()).output,
              HasSubstr("2019-07-14  13:05"));
  EXPECT_EQ(workspace_.ReadFile("a/X.TXT"), "this release");
  EXPECT_EQ(fs::last_write_time(a_ / "X.TXT"), fs::last_write_time(c_ / "X.TXT"));
}

}  // namespace
}  // namespace updisk::testing
