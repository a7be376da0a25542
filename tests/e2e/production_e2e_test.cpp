// Whole runs of the built program from the questions to the last diskette,
// with a command interpreter that only logs (or fails) the commands it gets.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/production_e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The exit status of a shell command, its output discarded.
int RunShell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// The log of one command as the logging interpreter writes it.
std::string Logged(const std::string& command) {
  return "/C\n" + command + "\n";
}

std::string LoggedCopySteps(const std::string& diskNumberText) {
  const std::string program = "NAME" + diskNumberText;
  return Logged("zip2exe -j " + program) + Logged("ren " + program + ".exe update.exe") +
         Logged("verify on") + Logged("copy update.exe A:") + Logged("copy \\u.bat A:") +
         Logged("verify off") + Logged("del update.exe");
}

TEST_F(ProductionRun, TypicalRunMakesTwoDiskettesAndSavesTheAnswers) {
  const ProgramRun run = Run(std::string(kDialogueAnswers) + "\n\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(Log(), Logged("C:") + LoggedCopySteps("1") + LoggedCopySteps("2"));
  EXPECT_THAT(run.output, HasSubstr("\r\nSet # 1 \r\nInsert update disk #1.  Press <ENTER> to "
                                    "begin copy.\r\nA:\\\r\n\r\nSet # 1 \r\nInsert update disk "
                                    "#2.  Press <ENTER> to begin copy.\r\nA:\\\r\n"));
  EXPECT_TRUE(run.output.ends_with("A:\\\r\nUpdate creation completed...\r\n")) << run.output;
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM").size(), 39u);
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
}

TEST_F(ProductionRun, AbortLeavesTheBatchFileAndTheOldAnswers) {
  workspace_.WriteFile("a/OLD.TXT", "old");
  // OTHER as the main name would be remembered by a complete run.
  const ProgramRun run = Run("\n\n\n3.3\nOTHER\n\n2\n\n\n\nA\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_THAT(run.output, HasSubstr("OLD     .TXT      \r\n"));
  EXPECT_TRUE(run.output.ends_with("[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: A\r\n"))
      << run.output;
  EXPECT_EQ(Log(), Logged("C:"));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
  EXPECT_TRUE(workspace_.Exists("c/U.BAT"));
  EXPECT_TRUE(workspace_.Exists("a/OLD.TXT"));
}

// "\U.BAT" left as a hard link to a file outside the drive: the batch
// file takes the link's place, and the outside file keeps its bytes.
TEST_F(ProductionRun, ABatchFileLinkedOutsideIsReplacedNotWrittenThrough) {
  workspace_.WriteFile("outside.txt", "not the batch file");
  fs::create_hard_link(workspace_.root() / "outside.txt", c_ / "U.BAT");
  // An occupied diskette, so that the run can be aborted with U.BAT there.
  workspace_.WriteFile("a/OLD.TXT", "old");
  const ProgramRun run = Run("\n\n\n3.3\nNAME\n\n2\n\n\n\nA\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(workspace_.ReadFile("outside.txt"), "not the batch file");
  EXPECT_EQ(fs::hard_link_count(workspace_.root() / "outside.txt"), 1u);
  const std::string batch = workspace_.ReadFile("c/U.BAT");
  EXPECT_TRUE(batch.starts_with("@echo off\r\ncls\r\n")) << batch;
  EXPECT_TRUE(batch.ends_with("SEND DISKETTES BACK TO QUORVALE!!!\r\n")) << batch;
}

// Each file a run puts in place ("\U.BAT", "\update.rem") is on the medium
// before its name is, and its name before the run goes on: seen in the
// calls the program makes, each rename between a flush of the file and
// one of its folder.
TEST_F(ProductionRun, EachReplacedFileIsFlushedBeforeItsRenameAndItsFolderAfter) {
  if (RunShell("strace -qq -o /dev/null true") != 0) {
    GTEST_SKIP() << "needs strace, and ptrace allowed here";
  }
  const fs::path trace = workspace_.root() / "calls.log";
  const std::string drives = "C=" + c_.string() + ";A=" + a_.string();
  const ProgramRun run =
      RunBuiltProgram("/usr/bin/strace",
                      {"-f", "-qq", "-e", "trace=fdatasync,fsync,rename,renameat,renameat2", "-o",
                       trace.string(), BuiltProgram("updisk").string()},
                      std::string(kDialogueAnswers) + "\n\n",
                      // The leak check of a sanitizer build cannot run under a tracer.
                      {{"UPDISK_DRIVES", drives},
                       {"COMSPEC", interpreter_.string()},
                       {"ASAN_OPTIONS", "detect_leaks=0"}},
                      c_);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  std::vector<std::string> calls;  // without the process id
  std::istringstream lines(workspace_.ReadFile("calls.log"));
  for (std::string line; std::getline(lines, line);) {
    calls.push_back(line.substr(line.find_first_not_of(" 0123456789")));
  }
  std::vector<std::string> renamed;
  for (std::size_t at = 0; at < calls.size(); ++at) {
    if (!calls[at].starts_with("rename")) continue;
    const std::size_t nameAt = calls[at].rfind(", \"") + 3;
    const std::string name = calls[at].substr(nameAt, calls[at].find('"', nameAt) - nameAt);
    // The release record, written anew as the run goes on, flushes its
    // folder at the run's start and end alone (its own tests count them).
    if (IsReleaseRecordName(fs::path(name).filename().string())) continue;
    renamed.push_back(name);
    ASSERT_GT(at, 0u);
    ASSERT_LT(at + 1, calls.size());
    EXPECT_TRUE(calls[at - 1].starts_with("fdatasync(")) << calls[at - 1];
    EXPECT_TRUE(calls[at + 1].starts_with("fsync(")) << calls[at + 1];
  }
  EXPECT_EQ(renamed, (std::vector<std::string>{"U.BAT", "UPDATE.REM"}));
}

TEST_F(ProductionRun, MissingApplicationDirectoryEndsWithPathNotFound) {
  fs::remove_all(c_ / "APP");
  const ProgramRun run = Run(std::string(kDialogueAnswers) + "\n\n");
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_THAT(run.output, HasSubstr("\r\nPath not found in line 0 of module KOPLAR   at address "));
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Insert update disk")));
  const std::string batch = workspace_.ReadFile("c/U.BAT");
  EXPECT_TRUE(batch.starts_with("@echo off\r\ncls\r\n"));
  EXPECT_TRUE(batch.ends_with("QUORVALE!!!\r\n"));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
  EXPECT_EQ(Log(), Logged("C:"));
}

// A subdirectory answer with a character DOS refuses in a name names no
// directory: the change into it is "Path not found", as for a missing one.
TEST_F(ProductionRun, ASubdirectoryWithARefusedCharacterEndsWithPathNotFound) {
  for (const char* answer : {"A+B", "C:\\APP", "APP\\X|Y"}) {
    const ProgramRun run = Run("\n\n" + std::string(answer) + "\n3.3\nNAME\n\n2\n\n\n\n\n");
    EXPECT_EQ(run.exitStatus, 255) << answer;
    EXPECT_THAT(run.output,
                HasSubstr("\r\nPath not found in line 0 of module KOPLAR   at address "))
        << answer;
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Insert update disk"))) << answer;
  }
}

// A diskette drive whose folder is missing has no diskette in it.
TEST_F(ProductionRun, NoDisketteEndsWithDosError71) {
  fs::remove(a_);
  const ProgramRun run = Run(std::string(kDialogueAnswers) + "\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.output.ends_with("Press <ENTER> to begin copy.\r\nDOS error 71 \r\n"))
      << run.output;
  EXPECT_EQ(Log(), Logged("C:"));
  EXPECT_TRUE(workspace_.Exists("c/U.BAT"));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
}

TEST_F(ProductionRun, FailingCommandsLeaveTheDiskIncompleteAndTheStatusOne) {
  // An interpreter that logs and refuses everything that concerns disk 2.
  workspace_.WriteFile("fail-comspec.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log_.string() +
                                              "'\ncase \"$2\" in *NAME2*) exit 1;; esac\nexit 0\n");
  interpreter_ = workspace_.root() / "fail-comspec.sh";
  fs::permissions(interpreter_, fs::perms::owner_all);
  const ProgramRun run = Run(std::string(kDialogueAnswers) + "\n\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_THAT(run.output, HasSubstr("A:\\\r\n"
                                    "Command failed: zip2exe -j NAME2\r\n"
                                    "Command failed: ren NAME2.exe update.exe\r\n"));
  EXPECT_TRUE(
      run.output.ends_with("Update creation completed...\r\nDisk #2 of set #1 is not complete\r\n"))
      << run.output;
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
}

// Which disks the loop goes through: the prompts and the logged commands
// name them in this order, and the answers are saved after the last.
struct LoopCase {
  const char* name;
  const char* diskCount;
  const char* setCount;
  const char* startDisk;
  std::vector<std::pair<int, std::string>> disks;  // set number, disk number text
};

void PrintTo(const LoopCase& c, std::ostream* out) {
  *out << c.name;
}

class DiskLoopRun : public ProductionRun, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(DiskLoopRun, PromptsAndCommandsFollowTheCounts) {
  const LoopCase& loop = GetParam();
  const std::string counts =
      std::string(loop.diskCount) + "\n" + loop.setCount + "\n" + loop.startDisk + "\n";
  const ProgramRun run = Run(DialogueWithCounts(counts) + std::string(loop.disks.size(), '\n'));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::string shown = "Starting disk # [1] ....... " + std::string(loop.startDisk) + "\r\n";
  std::string log = Logged("C:");
  for (const auto& [set, disk] : loop.disks) {
    shown += "\r\nSet # " + std::to_string(set) + " \r\nInsert update disk #" + disk +
             ".  Press <ENTER> to begin copy.\r\nA:\\\r\n";
    log += LoggedCopySteps(disk);
  }
  EXPECT_TRUE(run.output.ends_with(shown + "Update creation completed...\r\n")) << run.output;
  EXPECT_EQ(Log(), log);
  const std::string saved =
      std::string(",") + loop.diskCount + "," + loop.setCount + "," + loop.startDisk + "\r\n";
  EXPECT_TRUE(workspace_.ReadFile("c/UPDATE.REM").ends_with(saved))
      << workspace_.ReadFile("c/UPDATE.REM");
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DiskLoopRun,
    ::testing::Values(
        LoopCase{"ThreeSetsOfDisksTwoToThree",
                 "3",
                 "3",
                 "2",
                 {{1, "2"}, {1, "3"}, {2, "2"}, {2, "3"}, {3, "2"}, {3, "3"}}},
        LoopCase{"StartAboveTheCount", "2", "1", "3", {}},
        LoopCase{
            "DisksMinusThreeToZero", "0", "1", "-3", {{1, "3"}, {1, "2"}, {1, "1"}, {1, "0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One disk on a diskette that holds OLD.TXT: what each answer to the
// question does. The logging interpreter formats nothing, so after F the
// file is listed again.
struct OccupiedCase {
  const char* name;
  std::vector<std::string> answers;
  int listings;
  bool killed;
  bool formatted;
  const char* alsoShown = "";
};

void PrintTo(const OccupiedCase& c, std::ostream* out) {
  *out << c.name;
}

class OccupiedDisketteRun : public ProductionRun,
                            public ::testing::WithParamInterface<OccupiedCase> {};

TEST_P(OccupiedDisketteRun, AnswerDecidesTheDisketteFiles) {
  const OccupiedCase& c = GetParam();
  workspace_.WriteFile("a/OLD.TXT", "old");
  std::string input = DialogueWithCounts("1\n\n\n") + "\n";
  for (const std::string& answer : c.answers) input += answer + "\n";
  const ProgramRun run = Run(input);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::size_t listings = 0;
  for (std::size_t at = run.output.find("OLD     .TXT      \r\n"); at != std::string::npos;
       at = run.output.find("OLD     .TXT      \r\n", at + 1)) {
    ++listings;
  }
  EXPECT_EQ(listings, static_cast<std::size_t>(c.listings)) << run.output;
  EXPECT_EQ(workspace_.Exists("a/OLD.TXT"), !c.killed);
  EXPECT_EQ(Log(),
            Logged("C:") + (c.formatted ? Logged("format A: /u/q") : "") + LoggedCopySteps("1"));
  EXPECT_THAT(run.output, HasSubstr(c.alsoShown));
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OccupiedDisketteRun,
    ::testing::Values(OccupiedCase{"Enter", {""}, 1, true, false},
                      OccupiedCase{"LowerK", {"k"}, 1, true, false},
                      OccupiedCase{"LowerL", {"l"}, 1, false, false},
                      OccupiedCase{"WholeWordKill", {"kill", "l"}, 2, false, false},
                      OccupiedCase{"BlankBeforeK", {" K", "l"}, 2, false, false},
                      OccupiedCase{"NewDiskThenEnter",
                                   {"N", "", "l"},
                                   2,
                                   false,
                                   false,
                                   "N\r\nPress <ENTER> when new disk is inserted...\r\nA:\\"},
                      OccupiedCase{"Format", {"F", "l"}, 2, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// a.txt, A.TXT and A.txt show as one file; K leaves none of them.
TEST_F(ProductionRun, KillOnAFolderDeletesEveryCaseOfAName) {
  for (const char* name : {"a/a.txt", "a/A.TXT", "a/A.txt"}) workspace_.WriteFile(name, name);
  const ProgramRun run = Run(DialogueWithCounts("1\n\n\n") + "\nK\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("A:\\\r\nA       .TXT      \r\n"));
  EXPECT_TRUE(fs::is_empty(workspace_.root() / "a"));
}

TEST_F(ProductionRun, KillOnADisketteWithOnlyASubdirectoryEndsWithFileNotFound) {
  workspace_.MakeFolder("a/SUB");
  const ProgramRun run = Run(DialogueWithCounts("1\n\n\n") + "\nK\n");
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_THAT(run.output, HasSubstr("A:\\\r\nSUB         <DIR> \r\n"));
  EXPECT_THAT(run.output, HasSubstr("Bytes free\r\n[K]/ill, L/eave alone, N/ew disk, A/bort, "
                                    "F/ormat: K\r\n\r\nFile not found in line 0 of module KOPLAR"));
  EXPECT_EQ(Log(), Logged("C:"));
  EXPECT_TRUE(workspace_.Exists("a/SUB"));
  EXPECT_TRUE(workspace_.Exists("c/U.BAT"));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
}

// One run at a time on a source folder: the run holds a lock on it from
// the source drive's answer to its end, and a second run meets it there,
// before it writes or runs anything.
TEST_F(ProductionRun, ASecondRunOnTheSameSourceFolderIsRefusedAtItsStart) {
  // The commands of the run look whether the folder is locked meanwhile.
  workspace_.WriteFile("probe.sh", "#!/bin/sh\nif flock -n '" + c_.string() +
                                       "' true; then echo free; else echo held; fi >> '" +
                                       log_.string() + "'\nexit 0\n");
  fs::permissions(workspace_.root() / "probe.sh", fs::perms::owner_all);
  interpreter_ = workspace_.root() / "probe.sh";
  const ProgramRun first = Run(std::string(kDialogueAnswers) + "\n\n");
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  // "C:" and seven commands for each of the two disks, each while the run
  // held the lock.
  std::string held;
  for (int command = 0; command < 15; ++command) held += "held\n";
  EXPECT_EQ(Log(), held);

  fs::remove(log_);
  const int other = ::open(c_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const ProgramRun second = Run(std::string(kDialogueAnswers) + "\n\n");
  ::close(other);
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_TRUE(second.output.ends_with(
      "Source drive [C:] .......... \r\nC: is in use by another update run; try again when it "
      "ends\r\n"))
      << second.output;
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);
}

}  // namespace
}  // namespace updisk::testing
