// The built programs on a diskette image drive: updisk-cmd's commands and
// format, and updisk's listing of a diskette, checked with mtools and
// fsck.fat as independent peers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "fat/damaged_image_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the built programs with A: on an image file and C: on a folder, then has other FAT tools
// look at the same image. Each command is a process of its own, so the current directories pass
// from one Cmd to the next through the file named by UPDISK_STATE. MakeBlankImage must come before
// PutFile, as it makes both the image and the x.txt that is copied. ImageProductionRun builds on
// this to drive updisk itself through its prompts.
class ImageDriveRun : public ::testing::Test {
 protected:
  ImageDriveRun() {
    workspace_.MakeFolder("c/APP");
    environment_["UPDISK_DRIVES"] =
        "C=" + (workspace_.root() / "c").string() + ";A=" + image_.string();
    environment_["UPDISK_STATE"] = (workspace_.root() / "state").string();
  }

  // Returns the run whatever its status, for checks that expect a tool to fail.
  ProgramRun Peer(const std::string& tool, std::vector<std::string> arguments) {
    return RunFatPeer(tool, arguments, workspace_.root());
  }
  // A failed ASSERT leaves only this function; the test that called it goes on.
  void PeerOk(const std::string& tool, std::vector<std::string> arguments) {
    const ProgramRun run = Peer(tool, arguments);
    ASSERT_EQ(run.exitStatus, 0) << tool << ": " << run.output << run.errorOutput;
  }
  // A blank 1.44M diskette made by mkfs.fat.
  void MakeBlankImage() {
    // The size counts blocks of 1024 bytes: 1440 * 1024 = 1474560 bytes.
    PeerOk("mkfs.fat", {"-C", image_, "1440"});
    workspace_.WriteFile("x.txt", "x");
  }
  // Puts a file holding "x" on it with mtools, with an attribute set by
  // mattrib ("+h", "+s", "+r").
  void PutFile(const std::string& path, const std::string& attribute = "") {
    // The "::" prefix means the image given with -i, while x.txt is found in the workspace root,
    // where the tools run.
    PeerOk("mcopy", {"-i", image_, "x.txt", "::" + path});
    if (!attribute.empty()) PeerOk("mattrib", {"-i", image_, attribute, "::" + path});
  }
  // With -n fsck.fat only reports and repairs nothing, so the check leaves the image as it was.
  void ExpectClean() {
    const ProgramRun run = Peer("fsck.fat", {"-n", image_});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
  }
  ProgramRun Cmd(const std::string& text, const std::string& input = "") {
    return RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", text}, input, environment_,
                           workspace_.root() / "c");
  }

  // A.TXT and B.TXT sharing their clusters; what the image holds.
  std::string MakeCrossLinkedImage() {
    FixtureImage image;
    // B.TXT's directory entry now leads to A.TXT's chain, so reading B.TXT gives the contents of
    // A.TXT.
    image.SetFirstCluster({"B.TXT"}, image.FirstCluster({"A.TXT"}));
    const std::string bytes(image.bytes().begin(), image.bytes().end());
    workspace_.WriteFile("A.IMG", bytes);
    return bytes;
  }

  Workspace workspace_;
  // Only a path: no file is there until a test makes one. Needs workspace_ declared above it.
  fs::path image_ = workspace_.root() / "A.IMG";
  std::map<std::string, std::string> environment_;
};

TEST_F(ImageDriveRun, FormatCreatesAMissingImageAndCommandsWorkOnIt) {
  // The drive is mapped, but its image file does not exist yet.
  EXPECT_EQ(Cmd("dir a:").output, "Drive not ready\r\n");
  const ProgramRun format = RunBuiltProgram(BuiltProgram("format"), {"A:", "/u/q"}, "\n",
                                            environment_, workspace_.root());
  EXPECT_EQ(format.exitStatus, 0) << format.output;
  EXPECT_THAT(format.output, HasSubstr("Format complete"));
  // 80 tracks * 2 sides * 18 sectors * 512 bytes.
  EXPECT_EQ(fs::file_size(image_), 1474560u);
  ExpectClean();

  // 300000 bytes fill 586 sectors of 512 bytes, about a fifth of the diskette, so the copies must
  // follow a long cluster chain.
  workspace_.WriteFile("c/APP/update.exe", std::string(300000, 'u'));
  workspace_.WriteFile("c/U.BAT", "@echo off\r\n");
  // The order matters: second.bat is copied from a:u.bat and renamed before u.bat is deleted, and
  // update.exe must be on A: before it is copied back.
  for (const char* text :
       {"verify on", "copy app\\update.exe A:", "copy \\u.bat a:", "copy a:u.bat a:second.bat",
        "ren a:second.bat third.bat", "copy a:update.exe app\\back.exe", "del a:u.bat"}) {
    const ProgramRun run = Cmd(text);
    EXPECT_EQ(run.exitStatus, 0) << text << "\n" << run.output;
  }
  EXPECT_EQ(Cmd("type a:third.bat").output, "@echo off\r\n");
  EXPECT_EQ(workspace_.ReadFile("c/APP/BACK.EXE"), std::string(300000, 'u'));
  ExpectClean();
  EXPECT_EQ(Peer("mtype", {"-i", image_, "::UPDATE.EXE"}).output, std::string(300000, 'u'));
  EXPECT_EQ(Peer("mtype", {"-i", image_, "::THIRD.BAT"}).output, "@echo off\r\n");
  // Deleted by the last command, so mtype must fail to find it.
  EXPECT_EQ(Peer("mtype", {"-i", image_, "::U.BAT"}).exitStatus, 1);
}

TEST_F(ImageDriveRun, DirectoryListingSkipsHiddenSystemAndLabel) {
  MakeBlankImage();
  PutFile("SHOWN.TXT");
  PutFile("HIDDEN.SYS", "+h");
  PeerOk("mlabel", {"-i", image_, "::UPDATE1"});
  PeerOk("mmd", {"-i", image_, "::SUB"});
  PutFile("SUB/INNER.TXT");
  const ProgramRun dir = Cmd("dir a:");
  EXPECT_THAT(dir.output, HasSubstr(" Volume in drive A is UPDATE1\r\n"));
  EXPECT_THAT(dir.output, HasSubstr("SHOWN    TXT"));
  EXPECT_THAT(dir.output, HasSubstr("SUB"));
  EXPECT_THAT(dir.output, ::testing::Not(HasSubstr("HIDDEN")));
  // Looks for the label as a padded directory line. The heading has a line end right after
  // UPDATE1, so it does not match.
  EXPECT_THAT(dir.output, ::testing::Not(HasSubstr("UPDATE1    ")));
  // The next command is a new process and finds inner.txt without a path only if this change of
  // directory was kept.
  EXPECT_EQ(Cmd("cd a:sub").exitStatus, 0);
  EXPECT_EQ(Cmd("type a:inner.txt").output, "x");
  // Works in SUB, still the current directory of A:, and "y" answers the question that *.* brings
  // up.
  EXPECT_EQ(Cmd("del a:*.*", "y\n").exitStatus, 0);
  ExpectClean();
  EXPECT_EQ(Peer("mdir", {"-i", image_, "::SUB"}).output.find("INNER"), std::string::npos);
}

TEST_F(ImageDriveRun, ADamagedDisketteIsReadButNeverWritten) {
  const std::string damaged = MakeCrossLinkedImage();
  workspace_.WriteFile("c/U.BAT", "@echo off\r\n");
  // Covers deleting by name and by wildcard, copying to a new name and over an existing one, and
  // renaming.
  const std::pair<const char*, const char*> writes[] = {
      {"del a:b.txt", ""},          {"del a:*.*", "y\n"},      {"copy \\u.bat a:", ""},
      {"copy \\u.bat a:b.txt", ""}, {"ren a:b.txt x.txt", ""},
  };
  for (const auto& [text, input] : writes) {
    const ProgramRun run = Cmd(text, input);
    EXPECT_NE(run.exitStatus, 0) << text;
    EXPECT_THAT(run.output, HasSubstr("General failure\r\n")) << text;
    // Compares the whole image after each command. EXPECT_TRUE keeps a failure from printing both
    // images.
    EXPECT_TRUE(workspace_.ReadFile("A.IMG") == damaged) << text;
  }
  // The letter is A because B.TXT shares A.TXT's clusters.
  EXPECT_EQ(Cmd("type a:b.txt").output, std::string(1000, 'A'));
  EXPECT_THAT(Cmd("dir a:").output, HasSubstr("B        TXT      1000"));
  EXPECT_EQ(Cmd("copy a:b.txt \\").exitStatus, 0);
  EXPECT_EQ(workspace_.ReadFile("c/B.TXT"), std::string(1000, 'A'));
  EXPECT_TRUE(workspace_.ReadFile("A.IMG") == damaged);
}

// updisk's check of the destination on image diskettes, with an interpreter
// that only logs the commands.
class ImageProductionRun : public ImageDriveRun {
 protected:
  ImageProductionRun() {
    workspace_.WriteFile("c/UPDATE.REM", "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",1,1,1\r\n");
    WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 1);
    // The interpreter only logs, so a change to the image in these tests is made by updisk itself
    // and not by a command it runs.
    environment_["COMSPEC"] = WriteLoggingInterpreter(workspace_, workspace_.root() / "log");
    // The base class's constructor has already set this, so it has to be taken out here.
    environment_.erase("UPDISK_STATE");
  }
  ProgramRun Run(const std::string& answers) {
    // The fixed part answers the opening prompts with the values of UPDATE.REM. The caller's
    // answers start with the ENTER that begins the copy, then the reply to the kill question where
    // one is asked.
    return RunBuiltProgram(BuiltProgram("updisk"), {}, "\n\n\n3.3\nNAME\n\n1\n\n\n" + answers,
                           environment_, workspace_.root() / "c");
  }
  bool Copied() {
    // No log means that no command was started at all. A logged command shows only that updisk
    // went on to the copy.
    return workspace_.Exists("log") &&
           workspace_.ReadFile("log").find("copy update.exe A:") != std::string::npos;
  }
};

TEST_F(ImageProductionRun, OnlyHiddenSystemFilesAndALabelCountAsEmpty) {
  MakeBlankImage();
  PutFile("IO.SYS", "+s");
  PutFile("SECRET", "+h");
  PeerOk("mlabel", {"-i", image_, "::DISK1"});
  const ProgramRun run = Run("\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // Nothing stands between the heading "A:\" and the next message: no file is listed and no kill
  // question asked.
  EXPECT_THAT(run.output, HasSubstr("Press <ENTER> to begin copy.\r\nA:\\\r\nUpdate creation"));
  EXPECT_TRUE(Copied());
}

TEST_F(ImageProductionRun, UnformattedImageIsADeviceErrorAndTheQuestionFollows) {
  // The right size for a diskette, but all zeros, so there is no boot sector to read.
  workspace_.WriteFile("A.IMG", std::string(1474560, '\0'));
  const ProgramRun run = Run("\nA\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("copy.\r\nDevice I/O error\r\n[K]/ill, L/eave alone"));
  EXPECT_FALSE(Copied());
}

// Files go in directory order: FIRST and SECOND are deleted before LOCKED stops the run, and LAST
// is never reached.
TEST_F(ImageProductionRun, KillStopsAtAReadOnlyFileAndLeavesTheImageClean) {
  MakeBlankImage();
  PutFile("FIRST.TXT");
  PutFile("SECOND.TXT");
  PutFile("LOCKED.TXT", "+r");
  PutFile("LAST.TXT");
  const ProgramRun run = Run("\nK\n");
  EXPECT_EQ(run.exitStatus, 255) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Path/File access error in line 0"));
  ExpectClean();
  const std::string left = Peer("mdir", {"-b", "-i", image_, "::"}).output;
  EXPECT_EQ(left.find("FIRST"), std::string::npos);
  EXPECT_EQ(left.find("SECOND"), std::string::npos);
  EXPECT_NE(left.find("LOCKED.TXT"), std::string::npos);
  EXPECT_NE(left.find("LAST.TXT"), std::string::npos);
}

TEST_F(ImageProductionRun, KillOnADamagedDisketteIsADeviceErrorAndWritesNothing) {
  // Kept so that the image can be compared byte for byte after the refused kill.
  const std::string damaged = MakeCrossLinkedImage();
  const ProgramRun run = Run("\nK\n");
  EXPECT_EQ(run.exitStatus, 255) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Device I/O error in line 0"));
  EXPECT_TRUE(workspace_.ReadFile("A.IMG") == damaged);
  EXPECT_FALSE(Copied());
}

}  // namespace
}  // namespace updisk::testing
