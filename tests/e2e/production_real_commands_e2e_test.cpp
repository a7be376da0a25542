// Whole runs of the built program with the real commands: updisk-cmd,
// zip2exe and format on folder diskettes, disk changers and images, and the
// operator's mistakes the run refuses before it writes anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/production_e2e_support.h"
#include "fakes/mount_namespace.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The names in a host folder, upper-cased (DOS names are not case-sensitive).
std::set<std::string> DosNamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (std::string name : NamesIn(folder)) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    names.insert(name);
  }
  return names;
}

// The host file for a DOS name in a folder.
fs::path HostFile(const fs::path& folder, const std::string& dosName) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == dosName) return entry.path();
  }
  return folder / dosName;
}

int RunShell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// The same drives with the real interpreter updisk-cmd (found beside updisk
// when COMSPEC is not set) and the real zip2exe; one archive per disk.
class RealCommandsRun : public ProductionRun {
 protected:
  RealCommandsRun() : ProductionRun(/*archivesReady=*/false) {}

  void AddArchive(int disk) {
    ZipWriter zip;
    zip.files = {{"DISK" + std::to_string(disk) + ".TXT",
                  "contents of disk " + std::to_string(disk) + "\r\n"}};
    workspace_.WriteFile("c/APP/NAME" + std::to_string(disk) + ".ZIP", zip.Build());
  }

  // `moreDrives` goes on the drive table: ";D=..." entries.
  ProgramRun RunWithRealCommands(const std::string& input, const std::string& moreDrives = "") {
    return RunWithDiskette(input, a_.string() + moreDrives);
  }
  // A: is `diskette`, a drive table path; `environment` is added.
  ProgramRun RunWithDiskette(const std::string& input, const std::string& diskette,
                             std::map<std::string, std::string> environment = {}) {
    environment["UPDISK_DRIVES"] = "C=" + c_.string() + ";A=" + diskette;
    return RunBuiltProgram(BuiltProgram("updisk"), {}, input, environment, c_);
  }
};

// A disk changer over a folder per number: every command of a disk, run by
// updisk-cmd in a process of its own, meets the diskette updisk asked for.
TEST_F(RealCommandsRun, TheChangerPutsEachDiskOnTheNextNumberedDiskette) {
  AddArchive(1);
  AddArchive(2);
  for (const char* folder : {"out/DISK1", "out/DISK2", "out/DISK3", "out/DISK4", "out/DISK5"}) {
    workspace_.MakeFolder(folder);
  }
  workspace_.WriteFile("out/DISK2/OLD.TXT", "old");
  // Two sets of two disks; set 1 disk 2 meets OLD.TXT, and N moves on.
  const ProgramRun run = RunWithDiskette("\n\n\n3.3\nNAME\n\n2\n2\n\n\n\nN\n\n\n\n",
                                         (workspace_.root() / "out/DISK#").string());
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Command failed")));
  EXPECT_EQ(DosNamesIn(workspace_.root() / "out/DISK2"), (std::set<std::string>{"OLD.TXT"}));
  const std::pair<const char*, const char*> disks[] = {{"out/DISK1", "DISK1.TXT"},
                                                       {"out/DISK3", "DISK2.TXT"},
                                                       {"out/DISK4", "DISK1.TXT"},
                                                       {"out/DISK5", "DISK2.TXT"}};
  for (const auto& [folder, archived] : disks) {
    const fs::path diskette = workspace_.root() / folder;
    EXPECT_EQ(DosNamesIn(diskette), (std::set<std::string>{"U.BAT", "UPDATE.EXE"})) << folder;
    EXPECT_EQ(RunShell("unzip -l '" + HostFile(diskette, "UPDATE.EXE").string() + "' | grep -q " +
                       archived),
              0)
        << folder;
  }
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
}

// The changer never leads out of its folder: a numbered name that is a link
// to an image, a folder or a document elsewhere holds no diskette. The run
// ends at the listing with "DOS error 71" and format says "Drive not ready";
// what the link leads to stays as it was.
TEST_F(RealCommandsRun, ALinkOutOfTheChangersFolderIsNoDiskette) {
  AddArchive(1);
  const fs::path out = workspace_.MakeFolder("out");
  const fs::path image = workspace_.root() / "outside.img";
  ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", image.string(), "1440"}, out).exitStatus, 0);
  workspace_.WriteFile("f.txt", "a file of the image elsewhere");
  ASSERT_EQ(
      RunFatPeer("mcopy", {"-i", image.string(), (workspace_.root() / "f.txt").string(), "::F.TXT"},
                 out)
          .exitStatus,
      0);
  const std::string imageBefore = workspace_.ReadFile("outside.img");
  workspace_.WriteFile("outside/OLD.TXT", "a file of the folder elsewhere");
  workspace_.WriteFile("notes.txt", "a text document");
  for (const char* target : {"outside.img", "outside", "notes.txt"}) {
    SCOPED_TRACE(target);
    fs::remove(out / "DISK001.IMG");
    fs::create_symlink(workspace_.root() / target, out / "DISK001.IMG");
    const std::string changer = (out / "DISK###.IMG").string();
    const ProgramRun run = RunWithDiskette(DialogueWithCounts("1\n\n\n") + "\nF\n\n", changer);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
    EXPECT_TRUE(run.output.ends_with("begin copy.\r\nDOS error 71 \r\n")) << run.output;
    const ProgramRun format =
        RunBuiltProgram(BuiltProgram("format"), {"A:", "/U", "/Q"}, "\n\n",
                        {{"UPDISK_DRIVES", "C=" + c_.string() + ";A=" + changer}}, c_);
    EXPECT_NE(format.exitStatus, 0);
    EXPECT_THAT(format.output, HasSubstr("Drive not ready"));
    EXPECT_EQ(WithoutReleaseRecord(NamesIn(out)), std::set<std::string>{"DISK001.IMG"});
  }
  EXPECT_EQ(workspace_.ReadFile("outside.img"), imageBefore);
  EXPECT_EQ(workspace_.ReadFile("outside/OLD.TXT"), "a file of the folder elsewhere");
  EXPECT_EQ(NamesIn(workspace_.root() / "outside"), std::set<std::string>{"OLD.TXT"});
  EXPECT_EQ(workspace_.ReadFile("notes.txt"), "a text document");
}

// A state file left by a series of updisk-cmd runs, on A: with the changer
// at its seventh diskette, is theirs: updisk starts where it is started,
// its changer at the first number, and leaves the file as it was.
TEST_F(RealCommandsRun, AStateFileOfUpdiskCmdRunsIsNotTakenByTheRun) {
  AddArchive(1);
  AddArchive(2);
  for (int number = 1; number <= 9; ++number) {
    workspace_.MakeFolder("out/DISK" + std::to_string(number));
  }
  const std::string state = "updisk-state 1\ndrive A\nverify off\ndiskette A 7\n";
  workspace_.WriteFile("state", state);
  const ProgramRun run =
      RunWithDiskette("\n\n\n3.3\nNAME\n\n2\n\n\n\n\n", (workspace_.root() / "out/DISK#").string(),
                      {{"UPDISK_STATE", (workspace_.root() / "state").string()}});
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("Source drive [C:]"));
  for (const char* folder : {"out/DISK1", "out/DISK2"}) {
    EXPECT_EQ(DosNamesIn(workspace_.root() / folder),
              (std::set<std::string>{"U.BAT", "UPDATE.EXE"}))
        << folder;
  }
  for (const char* folder : {"out/DISK7", "out/DISK8", "out/DISK9"}) {
    EXPECT_EQ(DosNamesIn(workspace_.root() / folder), std::set<std::string>{}) << folder;
  }
  EXPECT_EQ(workspace_.ReadFile("state"), state);
}

// Two disks on one diskette drive: the second disk finds the first disk's
// files and the operator's Enter kills them.
constexpr const char* kTwoDisksOneDiskette = "\n\n\n";

TEST_F(RealCommandsRun, TwoDisksLeaveTheLastProgramAndTheBatchFileOnTheDiskette) {
  AddArchive(1);
  AddArchive(2);
  const ProgramRun run = RunWithRealCommands(std::string(kDialogueAnswers) + kTwoDisksOneDiskette);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Command failed")));
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;

  EXPECT_EQ(DosNamesIn(a_), (std::set<std::string>{"U.BAT", "UPDATE.EXE"}));
  const fs::path program = HostFile(a_, "UPDATE.EXE");
  EXPECT_EQ(RunShell("unzip -t '" + program.string() + "'"), 0);
  // The program on the diskette is disk 2's.
  EXPECT_EQ(RunShell("unzip -l '" + program.string() + "' | grep -q DISK2.TXT"), 0);
  EXPECT_TRUE(workspace_.ReadFile(fs::relative(HostFile(a_, "U.BAT"), workspace_.root()))
                  .starts_with("@echo off\r\ncls\r\necho Quorvale Update Utility\r\n"));

  // The release record lies beside the archives.
  EXPECT_EQ(DosNamesIn(c_ / "APP").size(), 4u);
  EXPECT_EQ(WithoutReleaseRecord(DosNamesIn(c_ / "APP")),
            (std::set<std::string>{"NAME1.ZIP", "NAME2.ZIP"}));
  EXPECT_EQ(DosNamesIn(c_), (std::set<std::string>{"APP", "UPDATE.REM"}));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
}

// A main name of a code page 437 letter, typed in UTF-8 as a Linux shell
// writes it, finds its archive (a host file named in UTF-8) as any other.
TEST_F(RealCommandsRun, AMainNameOfACodePageLetterFindsItsArchive) {
  ZipWriter zip;
  zip.files = {{"DISK1.TXT", "contents of disk 1\r\n"}};
  workspace_.WriteFile(
      "c/APP/\xc3\xbc"
      "1.ZIP",
      zip.Build());
  const ProgramRun run = RunWithRealCommands("\n\n\n3.3\n\xc3\xbc\n\n\n\n\n\n");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Command failed")));
  EXPECT_EQ(DosNamesIn(a_), (std::set<std::string>{"U.BAT", "UPDATE.EXE"}));
  EXPECT_EQ(RunShell("unzip -l '" + HostFile(a_, "UPDATE.EXE").string() + "' | grep -q DISK1.TXT"),
            0);
  // The answer is saved as the DOS letter.
  EXPECT_THAT(workspace_.ReadFile("c/UPDATE.REM"), HasSubstr(",\"\x81\","));
}

TEST_F(RealCommandsRun, AMissingArchiveIsReportedAndEndsWithStatusOne) {
  AddArchive(1);
  // Enter at the check's question goes on as a run without the check did.
  const ProgramRun run =
      RunWithRealCommands(std::string(kDialogueAnswers) + "\n" + kTwoDisksOneDiskette);
  EXPECT_EQ(run.exitStatus, 1) << run.output << run.errorOutput;
  EXPECT_THAT(run.output,
              HasSubstr("Starting disk # [1] ....... \r\ncannot find NAME2.ZIP\r\nGo on "
                        "anyway ([Y]/N)? \r\n\r\nSet # 1 \r\n"));
  for (const char* command :
       {"zip2exe -j NAME2", "ren NAME2.exe update.exe", "copy update.exe A:", "del update.exe"}) {
    EXPECT_THAT(run.output, HasSubstr(std::string("Command failed: ") + command + "\r\n"));
  }
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Command failed: copy \\u.bat A:")));
  EXPECT_TRUE(
      run.output.ends_with("Update creation completed...\r\nDisk #2 of set #1 is not complete\r\n"))
      << run.output;
  // Disk 1's program was killed with the rest of the diskette.
  EXPECT_EQ(DosNamesIn(a_), (std::set<std::string>{"U.BAT"}));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
}

// A program left by an aborted run is not passed off as this disk's.
TEST_F(RealCommandsRun, AnOldUpdateProgramIsNotCopiedWhenTheConversionFails) {
  workspace_.WriteFile("c/APP/UPDATE.EXE", "program of an earlier run");
  // Enter at the check's question (NAME1.ZIP is missing), then at the disk.
  const ProgramRun run = RunWithRealCommands("\n\n\n3.3\nNAME\n\n1\n\n\n\n\n");
  EXPECT_EQ(run.exitStatus, 1) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("cannot find NAME1.ZIP\r\n"));
  EXPECT_THAT(run.output, HasSubstr("Command failed: zip2exe -j NAME1\r\n"));
  EXPECT_TRUE(run.output.ends_with("Disk #1 of set #1 is not complete\r\n")) << run.output;
  EXPECT_EQ(DosNamesIn(a_), (std::set<std::string>{"U.BAT"}));
  EXPECT_TRUE(WithoutReleaseRecord(DosNamesIn(c_ / "APP")).empty());
}

// COPY puts the new program in the place of the old one; a hard link named
// like it is replaced, and the file it shared its data with stays as it was.
TEST_F(RealCommandsRun, AHardLinkOnTheDisketteIsReplacedNotWrittenThrough) {
  AddArchive(1);
  workspace_.WriteFile("shared.bin", "data shared with the diskette");
  fs::create_hard_link(workspace_.root() / "shared.bin", a_ / "UPDATE.EXE");
  // One disk; the diskette holds UPDATE.EXE, and L leaves it to be replaced.
  const ProgramRun run = RunWithRealCommands("\n\n\n3.3\nNAME\n\n1\n\n\n\nL\n");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_EQ(workspace_.ReadFile("shared.bin"), "data shared with the diskette");
  EXPECT_EQ(RunShell("unzip -t '" + HostFile(a_, "UPDATE.EXE").string() + "'"), 0);
  EXPECT_EQ(DosNamesIn(a_), (std::set<std::string>{"U.BAT", "UPDATE.EXE"}));
}

// One of mtools' programs on an image.
ProgramRun Mtool(const std::string& tool, std::vector<std::string> arguments,
                 const fs::path& image) {
  arguments.insert(arguments.begin(), {"-i", image.string()});
  return RunFatPeer(tool, arguments, image.parent_path());
}

// The bytes of a file on a diskette image, as mtools reads them.
std::string ImageFile(const fs::path& image, const std::string& name) {
  const ProgramRun run = Mtool("mtype", {"::" + name}, image);
  EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
  return run.output;
}

// The names on an image's root as mtools lists them, in their order.
std::string ImageNames(const fs::path& image) {
  return Mtool("mdir", {"-b", "::"}, image).output;
}

bool ImageIsClean(const fs::path& image) {
  return RunFatPeer("fsck.fat", {"-n", image.string()}, image.parent_path()).exitStatus == 0;
}

// A whole run onto a disk changer of images: six finished diskettes, each
// clean and readable by independent tools.
TEST_F(RealCommandsRun, ThreeSetsOfTwoDisksLeaveSixFinishedDisketteImages) {
  AddArchive(1);
  AddArchive(2);
  const fs::path out = workspace_.MakeFolder("out");
  const ProgramRun run = RunWithDiskette("\n\n\n3.3\nNAME\n\n2\n3\n\n" + std::string(6, '\n'),
                                         (out / "DISK###.IMG").string());
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Command failed")));
  EXPECT_EQ(WithoutReleaseRecord(DosNamesIn(out)),
            (std::set<std::string>{"DISK001.IMG", "DISK002.IMG", "DISK003.IMG", "DISK004.IMG",
                                   "DISK005.IMG", "DISK006.IMG"}));
  for (int number = 1; number <= 6; ++number) {
    const fs::path image = out / ("DISK00" + std::to_string(number) + ".IMG");
    SCOPED_TRACE(image.filename().string());
    EXPECT_TRUE(ImageIsClean(image));
    EXPECT_EQ(ImageNames(image), "::/UPDATE.EXE\n::/U.BAT\n");
    EXPECT_TRUE(ImageFile(image, "U.BAT").starts_with("@echo off\r\ncls\r\n"));
    // The program is this disk's: disks 1, 3, 5 hold NAME1, the others NAME2.
    const std::string program = ImageFile(image, "UPDATE.EXE");
    workspace_.WriteFile("copied.exe", program);
    const std::string archived = number % 2 == 1 ? "DISK1.TXT" : "DISK2.TXT";
    EXPECT_EQ(RunShell("unzip -l '" + (workspace_.root() / "copied.exe").string() + "' | grep -q " +
                       archived),
              0);
  }
}

// One disk onto a 1.44M image diskette with the real commands (`prepare`
// runs in the workspace, $IMG naming the image, after mkfs.fat made it).
// The listing's rules on images are image_drive_e2e_test's; here the F
// answer formats with the real format and the real copy follows.
class ImageDisketteRun : public RealCommandsRun {
 protected:
  ProgramRun RunOnto(const std::string& prepare, const std::string& answers) {
    AddArchive(1);
    const std::string script = "export MTOOLS_SKIP_CHECK=1 IMG='" + image_.string() + "'; " +
                               "rm -f \"$IMG\"; mkfs.fat -C \"$IMG\" 1440 && " + prepare;
    EXPECT_EQ(RunShell("cd '" + workspace_.root().string() + "' && " + script), 0) << prepare;
    return RunWithDiskette(DialogueWithCounts("1\n\n\n") + "\n" + answers, image_.string());
  }
  fs::path image_ = workspace_.root() / "DISK.IMG";
};

TEST_F(ImageDisketteRun, AnUnformattedImageIsADeviceErrorAndFFormatsIt) {
  const ProgramRun run = RunOnto("head -c 1474560 /dev/zero >\"$IMG\"", "F\n\n");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("Press <ENTER> to begin copy.\r\nDevice I/O error\r\n"
                                    "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: F\r\n"));
  // The freshly formatted diskette is listed empty and the copy follows.
  EXPECT_THAT(run.output, HasSubstr("Format complete"));
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  EXPECT_EQ(ImageNames(image_), "::/UPDATE.EXE\n::/U.BAT\n");
  EXPECT_TRUE(ImageIsClean(image_));
}

// An overlay whose upper folder is C:'s folder shows C:'s files, and a kill
// on it deletes them: as the diskette drive it is the source drive.
TEST_F(RealCommandsRun, AnOverlayOverTheSourceFolderIsTheSource) {
  AddArchive(1);
  const fs::path overlay = workspace_.MakeFolder("overlay");
  const testing::Overlay mount{
      c_, {workspace_.MakeFolder("lower")}, workspace_.MakeFolder("work"), overlay};
  const auto run = testing::WithOverlayMounts({mount}, [&] {
    const ProgramRun refused = RunWithDiskette("\n\n", overlay.string());
    return refused.exitStatus == 0 &&
           refused.output.ends_with("Destination drive [A:] ..... \r\nError occurred: 6 \r\n");
  });
  if (run == testing::MountedRun::kNoMounts) {
    GTEST_SKIP() << "needs root and overlayfs: a mount namespace with an overlay mount";
  }
  EXPECT_EQ(run, testing::MountedRun::kHeld);
  EXPECT_EQ(DosNamesIn(c_ / "APP"), std::set<std::string>{"NAME1.ZIP"});
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
}

// A diskette whose earlier copy was cut off lists as empty but has its room
// taken by lost clusters: it counts as occupied, the question comes, and K
// frees them, so the copy fits and the diskette is clean.
TEST_F(ImageDisketteRun, LostClustersThatKeepTheFilesOutBringTheQuestionAndKFreesThem) {
  // A file filling the diskette, its entry then deleted behind the FAT's
  // back (the root directory starts at byte 9728).
  const ProgramRun run = RunOnto(
      "head -c 1457664 /dev/urandom >big.bin && mcopy -i \"$IMG\" big.bin ::BIG.BIN && "
      "printf '\\345' | dd of=\"$IMG\" bs=1 seek=9728 conv=notrunc",
      "\n");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("Press <ENTER> to begin copy.\r\nA:\\\r\n 0 Bytes free\r\n"
                                    "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: \r\n"));
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Insufficient disk space")));
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  EXPECT_EQ(ImageNames(image_), "::/UPDATE.EXE\n::/U.BAT\n");
  EXPECT_TRUE(ImageIsClean(image_));
}

// An operator's mistake that the run refuses before it writes anything.
struct MistakeCase {
  const char* name;
  std::string input;
  const char* shownLast;
  int exitStatus;
};

void PrintTo(const MistakeCase& c, std::ostream* out) {
  *out << c.name;
}

class OperatorMistakeRun : public RealCommandsRun,
                           public ::testing::WithParamInterface<MistakeCase> {};

// Nothing is lost: the archives and an unrelated program beside them stay,
// no batch file or program is left on either drive, the diskette stays
// empty, and the next start takes the remembered answers and makes the
// diskettes.
TEST_P(OperatorMistakeRun, EndsBeforeAnythingIsWrittenAndTheNextStartWorks) {
  AddArchive(1);
  AddArchive(2);
  workspace_.WriteFile("c/APP/NAMEOLD.EXE", "an unrelated program");
  // D: is C:'s folder under a second letter, E: the application's
  // directory, L: a link to it.
  fs::create_directory_symlink(c_ / "APP", workspace_.root() / "applink");
  const std::string sameFolder = ";D=" + c_.string() + ";E=" + (c_ / "APP").string() +
                                 ";L=" + (workspace_.root() / "applink").string();
  const ProgramRun run = RunWithRealCommands(GetParam().input, sameFolder);
  EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.output << run.errorOutput;
  EXPECT_TRUE(run.output.ends_with(GetParam().shownLast)) << run.output;

  EXPECT_EQ(DosNamesIn(c_ / "APP"),
            (std::set<std::string>{"NAME1.ZIP", "NAME2.ZIP", "NAMEOLD.EXE"}));
  EXPECT_EQ(workspace_.ReadFile("c/APP/NAMEOLD.EXE"), "an unrelated program");
  EXPECT_EQ(DosNamesIn(c_), (std::set<std::string>{"APP", "UPDATE.REM"}));
  EXPECT_TRUE(DosNamesIn(a_).empty());
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);

  const ProgramRun next =
      RunWithRealCommands(std::string(kDialogueAnswers) + kTwoDisksOneDiskette, sameFolder);
  EXPECT_EQ(next.exitStatus, 0) << next.output << next.errorOutput;
  EXPECT_EQ(DosNamesIn(a_), (std::set<std::string>{"U.BAT", "UPDATE.EXE"}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OperatorMistakeRun,
    ::testing::Values(
        // The diskette drive is the source drive: Kill would delete the
        // archives, Format the whole drive.
        MistakeCase{"DestinationIsTheSource", "\nC:\n\n\n\n\n",
                    "Destination drive [A:] ..... C:\r\nError occurred: 6 \r\n", 0},
        MistakeCase{"DestinationIsTheSourceInLowerCase", "\nc\n",
                    "Destination drive [A:] ..... c\r\nError occurred: 6 \r\n", 0},
        MistakeCase{"DestinationIsTheSourceFolderUnderAnotherLetter", "\nD:\n",
                    "Destination drive [A:] ..... D:\r\nError occurred: 6 \r\n", 0},
        // The diskette drive's folder is the application's directory.
        MistakeCase{"DestinationIsTheApplicationsDirectory", "\nE:\n\n",
                    "Subdirectory name ......... \r\nError occurred: 6 \r\n", 0},
        MistakeCase{"DestinationIsALinkToTheApplicationsDirectory", "\nL:\napp\n",
                    "Subdirectory name ......... app\r\nError occurred: 6 \r\n", 0},
        // A wild card would let the rename pick up NAMEOLD.EXE, ship it and
        // delete it; a path would leave UPDATE.EXE in the root.
        MistakeCase{"WildCardInTheMainName", "\n\n\n3.3\nNAME*\n\n2\n\n\n\n\n",
                    ".ZIP file main name ....... NAME*\r\nError occurred: 7 \r\n", 0},
        MistakeCase{"PathInTheMainName", "\n\n\n3.3\n..\\..\\..\\NAME\n\n2\n\n\n\n\n",
                    ".ZIP file main name ....... ..\\..\\..\\NAME\r\nError occurred: 7 \r\n", 0},
        // LPT1.ZIP and LPT2.ZIP would be the printer port on DOS.
        MistakeCase{"MainNameMakingADeviceName", "\n\n\n3.3\nLPT\n\n2\n\n\n",
                    "Starting disk # [1] ....... \r\nError occurred: 7 \r\n", 0},
        // Saved, these would end every later start before the first question.
        MistakeCase{"QuotesInTheMainName", "\n\n\n3.3\nX\",\"Y\",99999,\"\n\n2\n\n\n\n\n",
                    ".ZIP file main name ....... X\",\"Y\",99999,\"\r\nError occurred: 7 \r\n", 0},
        MistakeCase{"QuoteInTheDeleteIndicesAnswer", "\n\n\n3.3\nNAME\nY\",\"\n2\n\n\n\n\n",
                    "Delete indices ([Y]/N)? ... Y\",\"\r\nError occurred: 8 \r\n", 0},
        // A source drive that is not in the table is not replaced by the
        // drive the run started on.
        MistakeCase{"SourceDriveNotInTheTable", "Z:\n\n\n3.3\nNAME\n\n2\n\n\n\n\n",
                    "Starting disk # [1] ....... \r\nInvalid drive specification\r\n"
                    "Command failed: Z:\r\n",
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updisk::testing
