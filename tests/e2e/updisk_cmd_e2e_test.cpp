// updisk-cmd on a temporary drive table: each command, its failure, and the
// state that outlives one `updisk-cmd /C` through the shared state file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "e2e/e2e_support.h"
#include "fakes/mount_namespace.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class UpdiskCmd : public ::testing::Test {
 protected:
  UpdiskCmd() {
    workspace_.MakeFolder("c/APP");
    workspace_.MakeFolder("a");
    environment_["UPDISK_DRIVES"] =
        "C=" + (workspace_.root() / "c").string() + ";a=" + (workspace_.root() / "a").string();
    environment_["UPDISK_STATE"] = (workspace_.root() / "state").string();
  }

  ProgramRun Cmd(const std::string& text, const std::string& input = "") {
    return RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", text}, input, environment_,
                           workspace_.root());
  }
  // Runs the commands one after the other, each in its own updisk-cmd; all
  // must succeed.
  void CmdAll(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      const ProgramRun run = Cmd(text);
      ASSERT_EQ(run.exitStatus, 0) << text << "\n" << run.output << run.errorOutput;
    }
  }

  // Runs one command, which must fail with exactly `output`.
  void ExpectFailure(const std::string& text, const std::string& output) {
    const ProgramRun run = Cmd(text);
    EXPECT_EQ(run.output, output) << text;
    EXPECT_NE(run.exitStatus, 0) << text;
  }

  Workspace workspace_;
  std::map<std::string, std::string> environment_;
};

TEST_F(UpdiskCmd, DriveChangeOutlivesTheCommand) {
  EXPECT_EQ(Cmd("CD").output, "C:\\\r\n");
  CmdAll({"a:"});
  EXPECT_EQ(Cmd("cd").output, "A:\\\r\n");

  ExpectFailure("Q:", "Invalid drive specification\r\n");
  EXPECT_EQ(Cmd("CD").output, "A:\\\r\n");
}

TEST_F(UpdiskCmd, ChangesDirectoryPerDrive) {
  CmdAll({"cd \\app", "A:"});
  EXPECT_EQ(Cmd("CD C:").output, "C:\\APP\r\n");
  CmdAll({"C:"});
  EXPECT_EQ(Cmd("CHDIR").output, "C:\\APP\r\n");
  CmdAll({"CD.."});
  EXPECT_EQ(Cmd("CD").output, "C:\\\r\n");

  ExpectFailure("CD \\NOWHERE", "Invalid directory\r\n");
}

TEST_F(UpdiskCmd, CopiesFilesToADriveReplacingTargets) {
  workspace_.WriteFile("c/APP/update.exe", "new program");
  workspace_.WriteFile("a/UPDATE.EXE", "old program");
  CmdAll({"CD \\APP"});
  const ProgramRun run = Cmd("copy update.exe A:");
  EXPECT_EQ(run.output, "        1 file(s) copied\r\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(workspace_.ReadFile("a/UPDATE.EXE"), "new program");

  // A wildcard pattern, with verification on; the copies get upper-case names.
  workspace_.WriteFile("c/APP/name1.zip", "one");
  workspace_.WriteFile("c/APP/NAME2.ZIP", "two");
  CmdAll({"verify on"});
  const ProgramRun many = Cmd("COPY *.ZIP A:\\");
  EXPECT_THAT(many.output, HasSubstr("        2 file(s) copied\r\n"));
  EXPECT_EQ(workspace_.ReadFile("a/NAME1.ZIP"), "one");
  EXPECT_EQ(workspace_.ReadFile("a/NAME2.ZIP"), "two");

  // To a file name, and to a name made from a mask.
  CmdAll({"copy \\APP\\NAME1.ZIP A:\\FIRST.BIN", "copy NAME2.ZIP *.BAK"});
  EXPECT_EQ(workspace_.ReadFile("a/FIRST.BIN"), "one");
  EXPECT_EQ(workspace_.ReadFile("c/APP/NAME2.BAK"), "two");
}

// Under SOURCE_DATE_EPOCH a copy onto a folder drive is dated no later than
// that moment, as on an image; a value that is no number stops the program.
TEST_F(UpdiskCmd, SourceDateEpochDatesWhatIsWrittenOnAFolder) {
  workspace_.WriteFile("c/APP/NEW.TXT", "new");
  environment_["SOURCE_DATE_EPOCH"] = "1700000000";
  CmdAll({"copy \\APP\\NEW.TXT A:"});
  struct stat copied {};
  ASSERT_EQ(::stat((workspace_.root() / "a" / "NEW.TXT").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtime, 1700000000);
  ZipWriter zip;
  zip.files = {{"A.TXT", "a"}};
  workspace_.WriteFile("c/PKG.ZIP", zip.Build());
  const ProgramRun made = RunBuiltProgram(BuiltProgram("zip2exe"), {"PKG"}, "", environment_,
                                          workspace_.root() / "c/APP");
  ASSERT_EQ(made.exitStatus, 0) << made.errorOutput;
  struct stat program {};
  ASSERT_EQ(::stat((workspace_.root() / "c/PKG.EXE").c_str(), &program), 0);
  EXPECT_EQ(program.st_mtime, 1700000000);

  environment_["SOURCE_DATE_EPOCH"] = "yesterday";
  const ProgramRun refused = Cmd("dir");
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_THAT(refused.errorOutput,
              HasSubstr("SOURCE_DATE_EPOCH is \"yesterday\", not a number of seconds since 1970"));
}

TEST_F(UpdiskCmd, CopyFailures) {
  workspace_.WriteFile("c/APP/U.BAT", "@echo off\r\n");
  CmdAll({"CD \\APP"});

  ExpectFailure("copy nothing.exe A:", "File not found\r\n        0 file(s) copied\r\n");

  const ProgramRun self = Cmd("copy u.bat \\APP");
  EXPECT_THAT(self.output, HasSubstr("File cannot be copied onto itself"));
  EXPECT_NE(self.exitStatus, 0);
  EXPECT_EQ(workspace_.ReadFile("c/APP/U.BAT"), "@echo off\r\n");
  // A link is the file it leads to.
  fs::create_symlink("U.BAT", workspace_.root() / "c/APP/LINK.BAT");
  const ProgramRun throughLink = Cmd("copy link.bat u.bat");
  EXPECT_THAT(throughLink.output, HasSubstr("File cannot be copied onto itself"));
  EXPECT_NE(throughLink.exitStatus, 0);
  EXPECT_EQ(workspace_.ReadFile("c/APP/U.BAT"), "@echo off\r\n");

  const ProgramRun noDrive = Cmd("copy u.bat Q:");
  EXPECT_THAT(noDrive.output, HasSubstr("Invalid drive specification"));
  EXPECT_NE(noDrive.exitStatus, 0);
}

TEST_F(UpdiskCmd, RenamesUnlessTheTargetExistsOrTheSourceIsMissing) {
  workspace_.WriteFile("c/APP/NAME1.EXE", "program");
  CmdAll({"CD \\APP"});
  const ProgramRun run = Cmd("ren NAME1.exe update.exe");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(workspace_.Exists("c/APP/NAME1.EXE"));
  EXPECT_EQ(workspace_.ReadFile("c/APP/UPDATE.EXE"), "program");

  workspace_.WriteFile("c/APP/OTHER.EXE", "other");
  for (const char* text : {"RENAME other.exe UPDATE.EXE", "ren missing.exe new.exe"}) {
    ExpectFailure(text, "Duplicate file name or file not found\r\n");
  }
  EXPECT_EQ(workspace_.ReadFile("c/APP/UPDATE.EXE"), "program");
  EXPECT_EQ(workspace_.ReadFile("c/APP/OTHER.EXE"), "other");
}

TEST_F(UpdiskCmd, DeletesFilesButNotReadOnlyOnes) {
  workspace_.WriteFile("c/APP/UPDATE.EXE", "x");
  workspace_.WriteFile("c/APP/KEEP.TXT", "x");
  CmdAll({"CD \\APP", "del update.exe"});
  EXPECT_FALSE(workspace_.Exists("c/APP/UPDATE.EXE"));

  ExpectFailure("ERASE update.exe", "File not found\r\n");

  fs::permissions(workspace_.root() / "c/APP/KEEP.TXT", fs::perms::owner_write,
                  fs::perm_options::remove);
  ExpectFailure("del keep.txt", "Access denied\r\n");
  EXPECT_TRUE(workspace_.Exists("c/APP/KEEP.TXT"));
}

TEST_F(UpdiskCmd, DeletingAllFilesAsksFirst) {
  workspace_.WriteFile("a/ONE.TXT", "1");
  workspace_.WriteFile("a/TWO.TXT", "2");
  const ProgramRun refused = Cmd("del A:*.*", "n\n");
  EXPECT_THAT(refused.output, HasSubstr("Are you sure (Y/N)?"));
  EXPECT_TRUE(workspace_.Exists("a/ONE.TXT"));
  const ProgramRun confirmed = Cmd("del A:*.*", "y\n");
  EXPECT_EQ(confirmed.exitStatus, 0);
  EXPECT_FALSE(workspace_.Exists("a/ONE.TXT"));
  EXPECT_FALSE(workspace_.Exists("a/TWO.TXT"));
}

TEST_F(UpdiskCmd, VerifySwitchOutlivesTheCommand) {
  EXPECT_EQ(Cmd("VERIFY").output, "VERIFY is off\r\n");
  CmdAll({"verify on"});
  EXPECT_EQ(Cmd("verify").output, "VERIFY is on\r\n");
  CmdAll({"Verify Off"});
  EXPECT_EQ(Cmd("VERIFY").output, "VERIFY is off\r\n");
  ExpectFailure("verify maybe", "Must specify ON or OFF\r\n");
}

TEST_F(UpdiskCmd, TypesAndListsWhatTheDosLayerSees) {
  workspace_.WriteFile("c/APP/readme.txt", std::string("line one\r\nline two\r\n\x1A"
                                                       "after"));
  workspace_.WriteFile("c/APP/.hidden", "invisible");
  workspace_.WriteFile("c/APP/a-very-long-name.text", "invisible");
  workspace_.MakeFolder("c/APP/SUB");
  CmdAll({"CD \\APP"});

  const ProgramRun type = Cmd("TYPE README.TXT");
  EXPECT_EQ(type.output, "line one\r\nline two\r\n");
  EXPECT_EQ(type.exitStatus, 0);
  ExpectFailure("type none.txt", "File not found\r\n");

  const ProgramRun dir = Cmd("dir");
  EXPECT_EQ(dir.exitStatus, 0) << dir.output;
  EXPECT_THAT(dir.output, HasSubstr(" Directory of  C:\\APP\r\n"));
  EXPECT_THAT(dir.output, HasSubstr("README   TXT        26\r\n"));
  EXPECT_THAT(dir.output, HasSubstr("SUB          <DIR>"));
  EXPECT_THAT(dir.output, Not(HasSubstr("hidden")));
  EXPECT_THAT(dir.output, Not(HasSubstr("long")));
  EXPECT_THAT(dir.output, HasSubstr("bytes free\r\n"));

  const ProgramRun none = Cmd("dir *.ZIP");
  EXPECT_THAT(none.output, HasSubstr("File not found\r\n"));
  EXPECT_NE(none.exitStatus, 0);
}

TEST_F(UpdiskCmd, ExternalCommandsComeOnlyFromUpdiskPathNeverFromTheHostPathOrTheDosDirectory) {
  // Programs that must never start: one in the DOS current directory, one on
  // the host PATH, and the host's own rm on a file of the drive.
  const fs::path marker = workspace_.root() / "started";
  for (const char* program : {"c/APP/evil", "host-bin/onpath"}) {
    workspace_.WriteFile(program, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(workspace_.root() / program, fs::perms::owner_all);
  }
  workspace_.WriteFile("c/APP/X", "keep");
  environment_["PATH"] = (workspace_.root() / "host-bin").string() + ":.:" + std::getenv("PATH");
  // One in a folder of UPDISK_PATH is, in the host folder of the DOS
  // current directory, with its arguments split at blanks; a relative
  // entry is taken from where updisk-cmd starts.
  const fs::path log = workspace_.root() / "tool.log";
  workspace_.WriteFile("bin/tool", "#!/bin/sh\npwd > '" + log.string() +
                                       "'\nfor a in \"$@\"; do echo \"$a\" >> '" + log.string() +
                                       "'; done\nexit 3\n");
  fs::permissions(workspace_.root() / "bin/tool", fs::perms::owner_all);
  environment_["UPDISK_PATH"] = (workspace_.root() / "missing").string() + ";;bin";
  CmdAll({"CD \\APP"});

  for (const char* text : {"evil", "onpath", "rm X", "RM -f X"}) {
    const ProgramRun run = Cmd(text);
    EXPECT_EQ(run.output, "Bad command or file name\r\n") << text;
    EXPECT_EQ(run.exitStatus, 1) << text;
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(workspace_.ReadFile("c/APP/X"), "keep");

  const ProgramRun tool = Cmd("TOOL  one   two");
  EXPECT_EQ(tool.exitStatus, 3);
  EXPECT_EQ(workspace_.ReadFile("tool.log"),
            (workspace_.root() / "c/APP").string() + "\none\ntwo\n");
}

TEST_F(UpdiskCmd, ExternalCommandsShareTheState) {
  // updisk-cmd itself, found beside updisk-cmd, changes the drive for the
  // interpreter that started it.
  CmdAll({"updisk-cmd /C A:"});
  EXPECT_EQ(Cmd("CD").output, "A:\\\r\n");
}

// A state that cannot go back to the caller (its file cannot be written)
// is reported, and the program does not end as if all went well. updisk
// takes no state file, so it has none to give back.
TEST_F(UpdiskCmd, AStateThatCannotBeHandedBackIsReported) {
  environment_["UPDISK_STATE"] = (workspace_.root() / "no-such-folder/state").string();
  const ProgramRun run = Cmd("CD \\APP");
  EXPECT_THAT(run.errorOutput,
              HasSubstr("the current drive and directories cannot be handed back"));
  EXPECT_NE(run.exitStatus, 0);
  const ProgramRun updisk =
      RunBuiltProgram(BuiltProgram("updisk"), {}, "", environment_, workspace_.root());
  EXPECT_THAT(updisk.errorOutput, Not(HasSubstr("cannot be handed back")));
  EXPECT_FALSE(workspace_.Exists("no-such-folder"));
}

// A folder mounted inside a drive's folder leads out of the drive: no
// command reads, writes or deletes through it.
TEST_F(UpdiskCmd, NoCommandReachesThroughAFolderMountedInsideTheDrive) {
  workspace_.WriteFile("outside/KEEP.TXT", "keep");
  workspace_.WriteFile("c/A.TXT", "a");
  const fs::path mountPoint = workspace_.MakeFolder("c/MNT");
  struct Case {
    const char* command;
    const char* output;
  };
  const Case cases[] = {
      {"DEL C:\\MNT\\KEEP.TXT", "File not found\r\n"},
      {"COPY C:\\A.TXT C:\\MNT\\NEW.TXT", "Path not found\r\n        0 file(s) copied\r\n"},
      {"TYPE C:\\MNT\\KEEP.TXT", "File not found\r\n"},
      {"REN C:\\MNT\\KEEP.TXT GONE.TXT", "Duplicate file name or file not found\r\n"},
  };
  const auto run = WithBindMounts({{workspace_.root() / "outside", mountPoint}}, [&] {
    bool held = true;
    for (const Case& c : cases) {
      const ProgramRun ran = Cmd(c.command);
      EXPECT_EQ(ran.output, c.output) << c.command;
      held = held && ran.output == c.output;
    }
    return held;
  });
  if (run == MountedRun::kNoMounts)
    GTEST_SKIP() << "needs root or user namespaces: a mount namespace for a bind mount";
  EXPECT_EQ(run, MountedRun::kHeld);
  EXPECT_EQ(workspace_.ReadFile("outside/KEEP.TXT"), "keep");
  EXPECT_FALSE(workspace_.Exists("outside/NEW.TXT"));
  EXPECT_FALSE(workspace_.Exists("outside/GONE.TXT"));
}

TEST_F(UpdiskCmd, InteractivePromptUntilExit) {
  const ProgramRun run =
      RunBuiltProgram(BuiltProgram("updisk-cmd"), {}, "cd \\app\r\nverify on\r\nEXIT\r\ncd\r\n",
                      environment_, workspace_.root());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_THAT(run.output, HasSubstr("C:\\>"));
  EXPECT_THAT(run.output, HasSubstr("C:\\APP>"));
  EXPECT_THAT(run.output, Not(HasSubstr("C:\\APP\r\n")));  // nothing ran after EXIT
  EXPECT_EQ(Cmd("verify").output, "VERIFY is on\r\n");
}

// The same commands on diskette images, and between them and a folder
// drive: A: and B: are 1.44M images made by mkfs.fat; what the commands
// leave is read back by mtools and checked by fsck.fat.
class UpdiskCmdOnImages : public UpdiskCmd {
 protected:
  UpdiskCmdOnImages() {
    for (const char* name : {"A.IMG", "B.IMG"}) {
      EXPECT_EQ(RunFatPeer("mkfs.fat", {"-C", name, "1440"}, workspace_.root()).exitStatus, 0);
    }
    EXPECT_EQ(Mtools("mmd", {"::SUB"}, "A.IMG").exitStatus, 0);
    environment_["UPDISK_DRIVES"] = "C=" + (workspace_.root() / "c").string() +
                                    ";A=" + (workspace_.root() / "A.IMG").string() +
                                    ";B=" + (workspace_.root() / "B.IMG").string();
  }

  ProgramRun Mtools(const std::string& tool, std::vector<std::string> arguments,
                    const std::string& image) {
    arguments.insert(arguments.begin(), {"-i", (workspace_.root() / image).string()});
    return RunFatPeer(tool, arguments, workspace_.root());
  }
  std::string Names(const std::string& image, const std::string& directory = "::") {
    return Mtools("mdir", {"-b", directory}, image).output;
  }
  bool Clean(const std::string& image) {
    return RunFatPeer("fsck.fat", {"-n", image}, workspace_.root()).exitStatus == 0;
  }
};

TEST_F(UpdiskCmdOnImages, CommandsWorkOnImagesAndBetweenFolderAndImage) {
  workspace_.WriteFile("c/APP/ONE.TXT", "one\r\n");
  workspace_.WriteFile("c/APP/TWO.TXT", std::string(70000, 't'));  // several clusters
  CmdAll({"verify on", "CD \\APP", "copy *.TXT A:", "CD A:\\SUB", "A:", "copy C:ONE.TXT",
          "copy \\TWO.TXT B:\\", "copy B:TWO.TXT C:\\APP\\BACK.TXT", "ren \\ONE.TXT UNO.TXT",
          "del \\TWO.TXT"});
  EXPECT_EQ(Names("A.IMG"), "::/SUB/\n::/UNO.TXT\n");
  EXPECT_EQ(Names("A.IMG", "::SUB"), "::/SUB/ONE.TXT\n");
  EXPECT_EQ(Mtools("mtype", {"::SUB/ONE.TXT"}, "A.IMG").output, "one\r\n");
  EXPECT_EQ(Mtools("mtype", {"::TWO.TXT"}, "B.IMG").output, std::string(70000, 't'));
  EXPECT_EQ(workspace_.ReadFile("c/APP/BACK.TXT"), std::string(70000, 't'));

  EXPECT_EQ(Cmd("type \\uno.txt").output, "one\r\n");
  EXPECT_EQ(Cmd("CD").output, "A:\\SUB\r\n");
  const ProgramRun listed = Cmd("dir A:\\");
  EXPECT_THAT(listed.output, HasSubstr("SUB          <DIR>\r\nUNO      TXT         5\r\n"));
  // Three clusters of 512 bytes taken: SUB, UNO.TXT and SUB\ONE.TXT.
  EXPECT_THAT(listed.output, HasSubstr("        2 File(s)    1456128 bytes free\r\n"));
  EXPECT_TRUE(Clean("A.IMG"));
  EXPECT_TRUE(Clean("B.IMG"));
}

}  // namespace
}  // namespace updisk::testing
