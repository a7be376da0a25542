// Whole runs onto a disk changer: the report of what a run made, and runs
// onto the file systems of a floppy emulator's USB stick (FAT through the
// kernel and through FUSE, exFAT through FUSE), where hard links are
// refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/production_e2e_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Three sets of two disks, with the real commands, onto `changer`.
class ChangerRun : public ProductionRun {
 protected:
  ChangerRun() {
    // Each archive holds one small text file, so NAME1.ZIP contains DISK1.TXT and NAME2.ZIP
    // contains DISK2.TXT.
    for (int disk = 1; disk <= 2; ++disk) {
      ZipWriter zip;
      zip.files = {{"DISK" + std::to_string(disk) + ".TXT", "disk " + std::to_string(disk)}};
      workspace_.WriteFile("c/APP/NAME" + std::to_string(disk) + ".ZIP", zip.Build());
    }
  }

  ProgramRun RunThreeSets(const fs::path& changer,
                          std::map<std::string, std::string> environment = {}) {
    environment["UPDISK_DRIVES"] = "C=" + c_.string() + ";A=" + changer.string();
    return RunBuiltProgram(BuiltProgram("updisk"), {},
                           DialogueWithCounts("2\n3\n\n") + "\n\n\n\n\n\n", environment, c_);
  }

  // The six images are finished diskettes that the independent tools read.
  static void ExpectSixFinishedImages(const fs::path& out) {
    std::set<std::string> expected;
    for (int number = 1; number <= 6; ++number) {
      const std::string name = "DISK00" + std::to_string(number) + ".IMG";
      expected.insert(name);
      SCOPED_TRACE(name);
      const fs::path image = out / name;
      const ProgramRun check = RunFatPeer("fsck.fat", {"-n", image.string()}, out);
      EXPECT_EQ(check.exitStatus, 0) << check.output << check.errorOutput;
      EXPECT_EQ(RunFatPeer("mdir", {"-b", "-i", image.string(), "::"}, out).output,
                "::/UPDATE.EXE\n::/U.BAT\n");
    }
    // Beside the images, nothing but the release record.
    EXPECT_EQ(WithoutReleaseRecord(NamesIn(out)), expected);
  }
};

TEST_F(ChangerRun, TellsOnStandardErrorWhatTheRunMadeAndWhatAnEarlierRunLeft) {
  const fs::path out = workspace_.MakeFolder("out");
  // An earlier, longer job left DISK002.IMG and DISK007.IMG to DISK009.IMG;
  // and a blank broken off then its own leftover.
  for (const char* name : {"DISK002.IMG", "DISK007.IMG", "DISK008.IMG", "DISK009.IMG"}) {
    ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", (out / name).string(), "1440"}, out).exitStatus, 0);
  }
  workspace_.WriteFile("out/.updisk-blank-Xy12Zw", std::string(4096, '\0'));
  const ProgramRun run = RunThreeSets(out / "DISK###.IMG");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("this run")));
  EXPECT_EQ(run.errorOutput,
            "updisk: A: this run made DISK001.IMG, DISK003.IMG to DISK006.IMG in " + out.string() +
                "\n"
                "updisk: A: this run wrote DISK002.IMG, which was there before it\n"
                "updisk: A: DISK007.IMG to DISK009.IMG in " +
                out.string() + " are of an earlier run\n");
  EXPECT_FALSE(fs::exists(out / ".updisk-blank-Xy12Zw"));

  // A run that ends before its last disk (the answer A on an occupied
  // diskette, here a folder) says nothing.
  workspace_.WriteFile("out/F1/OLD.TXT", "occupied");
  const std::string drives = "C=" + c_.string() + ";A=" + (out / "F#").string();
  const ProgramRun aborted =
      RunBuiltProgram(BuiltProgram("updisk"), {}, DialogueWithCounts("1\n\n\n") + "\nA\n",
                      {{"UPDISK_DRIVES", drives}}, c_);
  EXPECT_EQ(aborted.exitStatus, 0) << aborted.output;
  EXPECT_THAT(aborted.output, HasSubstr("A/bort"));
  EXPECT_EQ(aborted.errorOutput, "");
}

// Under SOURCE_DATE_EPOCH two runs of one job make the same diskettes byte
// for byte: every date on them is that moment's, and so are the serials.
TEST_F(ChangerRun, SourceDateEpochMakesTheSameDiskettesTwice) {
  const std::map<std::string, std::string> reproducible{{"SOURCE_DATE_EPOCH", "1700000000"},
                                                        {"TZ", "UTC"}};
  for (const char* folder : {"first", "second"}) {
    const ProgramRun run =
        RunThreeSets(workspace_.MakeFolder(folder) / "DISK###.IMG", reproducible);
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  }
  for (int number = 1; number <= 6; ++number) {
    const std::string image = "DISK00" + std::to_string(number) + ".IMG";
    SCOPED_TRACE(image);
    const std::string first = workspace_.ReadFile("first/" + image);
    ASSERT_EQ(first.size(), 1440u * 1024);
    EXPECT_TRUE(first == workspace_.ReadFile("second/" + image));
  }
  const fs::path image = workspace_.root() / "first" / "DISK001.IMG";
  const ProgramRun listed = RunFatPeer("mdir", {"-i", image.string(), "::"}, workspace_.root());
  EXPECT_THAT(listed.output, HasSubstr("2023-11-14  22:13"));
  EXPECT_THAT(listed.output, ::testing::Not(HasSubstr("202" + std::to_string(6))));

  // Without it, the serials tell two runs' diskettes apart.
  ASSERT_EQ(RunThreeSets(workspace_.MakeFolder("third") / "DISK###.IMG").exitStatus, 0);
  EXPECT_NE(workspace_.ReadFile("third/DISK001.IMG").substr(39, 4),
            workspace_.ReadFile("first/DISK001.IMG").substr(39, 4));
}

// A floppy emulator's stick that holds the images of an earlier job: the
// operator's N on the occupied DSKA0000.IMG moves on to DSKA0001.IMG, which
// the run writes; DSKA0000.IMG is named as skipped, not as used.
TEST_F(ChangerRun, NamesTheImageAnNSkippedAsSkipped) {
  const fs::path stick = workspace_.MakeFolder("stick");
  for (const char* name : {"DSKA0000.IMG", "DSKA0001.IMG"}) {
    ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", (stick / name).string(), "1440"}, stick).exitStatus, 0);
  }
  workspace_.WriteFile("OLD.TXT", "an earlier job's");
  ASSERT_EQ(RunFatPeer("mcopy",
                       {"-i", (stick / "DSKA0000.IMG").string(),
                        (workspace_.root() / "OLD.TXT").string(), "::OLD.TXT"},
                       stick)
                .exitStatus,
            0);
  const std::string drives = "C=" + c_.string() + ";A=" + (stick / "DSKA####.IMG@0").string();
  const ProgramRun run =
      RunBuiltProgram(BuiltProgram("updisk"), {}, DialogueWithCounts("1\n\n\n") + "\nN\n\n",
                      {{"UPDISK_DRIVES", drives}}, c_);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  EXPECT_EQ(run.errorOutput,
            "updisk: A: this run made no image in " + stick.string() +
                "\n"
                "updisk: A: this run wrote DSKA0001.IMG, which was there before it\n"
                "updisk: A: this run skipped DSKA0000.IMG: nothing was written to "
                "it\n");
  EXPECT_EQ(RunFatPeer("mdir", {"-b", "-i", (stick / "DSKA0000.IMG").string(), "::"}, stick).output,
            "::/OLD.TXT\n");
}

// A mounted file system of a floppy emulator's stick, over an image file in
// the workspace; unmounted and its loop device detached however the test
// ends.
class MountedStick {
 public:
  enum class Kind { kKernelFat, kFuseExfat, kFuseFat };

  // Works in stages: check the rights and tools, make the image, attach it, mount it. A stage that
  // fails stores its reason in why_ and returns, and the destructor then undoes only what was
  // reached.
  MountedStick(Workspace& workspace, Kind kind)
      : workspace_(workspace),
        image_(workspace.root() / "stick.img"),
        mount_(workspace.MakeFolder("stick")) {
    if (::geteuid() != 0) {
      why_ = "needs root to mount a file system";
      return;
    }
    // The kernel's own FAT driver does not go through FUSE, so it is exempt from this check.
    if (kind != Kind::kKernelFat && !fs::exists("/dev/fuse")) {
      why_ = "needs /dev/fuse for a FUSE mount";
      return;
    }
    const bool fat = kind != Kind::kFuseExfat;
    const char* mkfs = fat ? "/usr/sbin/mkfs.fat" : "/usr/sbin/mkfs.exfat";
    const char* mounter = kind == Kind::kFuseExfat ? "/usr/sbin/mount.exfat-fuse"
                          : kind == Kind::kFuseFat ? "/usr/bin/fusefat"
                                                   : "/usr/bin/mount";
    for (const char* tool : {mkfs, mounter}) {
      if (!fs::exists(tool)) {
        why_ = std::string("needs ") + tool + " (scripts/test installs it)";
        return;
      }
    }
    if (Run("/usr/bin/truncate", {"-s", "32M", image_.string()}).exitStatus != 0 ||
        Run(mkfs, {image_.string()}).exitStatus != 0) {
      why_ = std::string("could not make the file system with ") + mkfs;
      return;
    }
    std::string source = image_.string();
    // fusefat is given the image file itself; the other two mount a loop device.
    if (kind != Kind::kFuseFat) {
      const ProgramRun attach = Run("/usr/sbin/losetup", {"-f", "--show", image_.string()});
      if (attach.exitStatus != 0) {
        why_ = "losetup refused a loop device here: " + attach.errorOutput;
        return;
      }
      // losetup prints the device name with a line end, which must not become part of the path.
      // From here on the destructor detaches the device, even if the mount fails.
      device_ = attach.output.substr(0, attach.output.find('\n'));
      source = device_;
    }
    const ProgramRun mounted =
        kind == Kind::kKernelFat ? Run(mounter, {"-t", "vfat", source, mount_.string()})
        : kind == Kind::kFuseFat ? Run(mounter, {"-o", "rw+", source, mount_.string()})
                                 : Run(mounter, {source, mount_.string()});
    if (mounted.exitStatus != 0) {
      why_ = std::string("this kernel cannot mount it: ") + mounted.errorOutput;
      return;
    }
    mounted_ = true;
  }
  ~MountedStick() {
    // The unmount comes first, because a mounted file system keeps its loop device in use.
    if (mounted_) Run("/usr/bin/umount", {mount_.string()});
    if (!device_.empty()) Run("/usr/sbin/losetup", {"-d", device_});
  }
  // A copy would unmount and detach the same stick a second time.
  MountedStick(const MountedStick&) = delete;
  MountedStick& operator=(const MountedStick&) = delete;

  // Empty when the stick is mounted, else why it is not.
  const std::string& why() const { return why_; }
  const fs::path& folder() const { return mount_; }

 private:
  ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments) {
    return RunBuiltProgram(program, arguments, "", {}, workspace_.root());
  }

  // Held by reference, so the workspace must outlive the stick; the destructor still runs its
  // tools in that folder.
  Workspace& workspace_;
  fs::path image_;
  fs::path mount_;
  std::string device_;
  bool mounted_ = false;
  std::string why_;
};

class StickRun : public ChangerRun, public ::testing::WithParamInterface<MountedStick::Kind> {};

TEST_P(StickRun, ThreeSetsMakeSixFinishedImagesAndNothingElse) {
  MountedStick stick(workspace_, GetParam());
  if (!stick.why().empty()) GTEST_SKIP() << stick.why();
  const ProgramRun run = RunThreeSets(stick.folder() / "DISK###.IMG");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Access denied")));
  EXPECT_THAT(run.errorOutput, HasSubstr("this run made DISK001.IMG to DISK006.IMG"));
  ExpectSixFinishedImages(stick.folder());
  // The release record lies beside the images on every one of these file
  // systems (fusefat refuses a change of permissions).
  EXPECT_THAT(run.errorOutput, ::testing::Not(HasSubstr("record")));
  EXPECT_EQ(ReleaseRecordsIn(stick.folder()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, StickRun,
                         ::testing::Values(MountedStick::Kind::kKernelFat,
                                           MountedStick::Kind::kFuseExfat,
                                           MountedStick::Kind::kFuseFat),
                         [](const ::testing::TestParamInfo<MountedStick::Kind>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and each must be unique within the suite.
                           switch (info.param) {
                             case MountedStick::Kind::kKernelFat:
                               return "KernelVfat";
                             case MountedStick::Kind::kFuseExfat:
                               return "ExfatFuse";
                             case MountedStick::Kind::kFuseFat:
                               return "Fusefat";
                           }
                           // Reached only by a value outside the enumeration; it gives the lambda
                           // a result on every path.
                           return "";
                         });

}  // namespace
}  // namespace updisk::testing
