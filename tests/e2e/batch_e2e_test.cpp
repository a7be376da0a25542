// Whole batch jobs of the built program (updisk --batch) with the real
// commands, and the check of the archives before the first diskette in the
// run at the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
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

// The remembered answers of a job: NAME1.ZIP .. NAME<disks>.ZIP from C:\APP
// to A:, `sets` sets.
std::string RememberedJob(int disks, int sets, const std::string& destination = "A:") {
  return "\"C:\",\"" + destination + "\",\"\\APP\",3.3,\"NAME\",\"Y\"," + std::to_string(disks) +
         "," + std::to_string(sets) + ",1\r\n";
}

// The names on an image's root as mtools lists them, in their order.
std::string ImageNames(const fs::path& image) {
  return RunFatPeer("mdir", {"-i", image.string(), "-b", "::"}, image.parent_path()).output;
}

// The real interpreter and zip2exe; A: a disk changer of images in out/
// unless a test names another destination.
class BatchRun : public ProductionRun {
 protected:
  BatchRun() : ProductionRun(/*archivesReady=*/false), out_(workspace_.MakeFolder("out")) {}

  ProgramRun Batch(const std::vector<std::string>& options = {}, const std::string& diskette = "",
                   std::map<std::string, std::string> environment = {}) {
    std::vector<std::string> arguments{"--batch"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    environment["UPDISK_DRIVES"] = "C=" + c_.string() + ";A=" +
                                   (diskette.empty() ? (out_ / "DISK###.IMG").string() : diskette);
    // Whatever stands on standard input is never read.
    return RunBuiltProgram(BuiltProgram("updisk"), arguments, "K\nK\nK\n", environment, c_);
  }

  fs::path out_;
};

TEST_F(BatchRun, TwoSetsOfTwoDisksOntoAChangerEndWithStatusZero) {
  WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 2);
  workspace_.WriteFile("c/UPDATE.REM", RememberedJob(2, 2));
  // Standard input closed, as a job started by cron or CI may find it.
  const ProgramRun run = RunBuiltProgram(
      "/bin/sh", {"-c", "exec \"$0\" --batch <&-", BuiltProgram("updisk").string()}, "",
      {{"UPDISK_DRIVES", "C=" + c_.string() + ";A=" + (out_ / "DISK###.IMG").string()}}, c_);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  // Plain lines, one at least for each diskette, and no question.
  for (const char* line :
       {"Disk #1 of set #1 is complete\r\n", "Disk #2 of set #1 is complete\r\n",
        "Disk #1 of set #2 is complete\r\n", "Disk #2 of set #2 is complete\r\n"}) {
    EXPECT_THAT(run.output, HasSubstr(line));
  }
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("\x1b")));
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("F/ormat:")));
  EXPECT_EQ(WithoutReleaseRecord(NamesIn(out_)),
            (std::set<std::string>{"DISK001.IMG", "DISK002.IMG", "DISK003.IMG", "DISK004.IMG"}));
  for (const char* image : {"DISK001.IMG", "DISK002.IMG", "DISK003.IMG", "DISK004.IMG"}) {
    EXPECT_EQ(ImageNames(out_ / image), "::/UPDATE.EXE\n::/U.BAT\n") << image;
  }
  EXPECT_THAT(run.errorOutput, HasSubstr("this run made DISK001.IMG to DISK004.IMG"));
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
}

// Every way a batch job can end before its diskettes, each with its own
// status, and nothing written to a diskette.
struct RefusedJobCase {
  const char* name;
  std::function<void(const Workspace&)> prepare;
  std::string diskette;  // empty: the changer
  int status;
  const char* said;  // on standard error, or on standard output for "Error occurred:"
};

void PrintTo(const RefusedJobCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedBatchJob : public BatchRun, public ::testing::WithParamInterface<RefusedJobCase> {};

TEST_P(RefusedBatchJob, EndsWithItsStatusBeforeAnyDiskette) {
  const RefusedJobCase& c = GetParam();
  workspace_.MakeFolder("a");
  c.prepare(workspace_);
  const std::string diskette = c.diskette.empty() ? "" : (workspace_.root() / c.diskette).string();
  const ProgramRun run = Batch({}, diskette);
  EXPECT_EQ(run.exitStatus, c.status) << run.output << run.errorOutput;
  EXPECT_THAT(run.errorOutput + run.output, HasSubstr(c.said));
  EXPECT_TRUE(WithoutReleaseRecord(NamesIn(out_)).empty());
  EXPECT_TRUE(NamesIn(workspace_.root() / "a").empty());
  EXPECT_FALSE(workspace_.Exists("A.IMG"));
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Insert update disk")));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RefusedBatchJob,
    ::testing::Values(
        RefusedJobCase{"AMissingArchive",
                       [](const Workspace& w) {
                         WriteDiskArchives(w, "c/APP", "NAME", 1, 1);
                         WriteDiskArchives(w, "c/APP", "NAME", 3, 3);
                         w.WriteFile("c/UPDATE.REM", RememberedJob(3, 1));
                       },
                       "", 4, "updisk: cannot find NAME2.ZIP\n"},
        RefusedJobCase{
            "ThirtyMissingArchivesNamedTwentyAndCounted",
            [](const Workspace& w) { w.WriteFile("c/UPDATE.REM", RememberedJob(30, 1)); }, "", 4,
            "updisk: cannot find NAME20.ZIP\nupdisk: and 10 more archives like these\n"},
        RefusedJobCase{"NoRememberedAnswers",
                       [](const Workspace& w) {
                         WriteDiskArchives(w, "c/APP", "NAME", 1, 1);
                         fs::remove(w.root() / "c/UPDATE.REM");
                       },
                       "", 2, "update.rem is missing or empty"},
        RefusedJobCase{"RememberedAnswersCutShort",
                       [](const Workspace& w) {
                         WriteDiskArchives(w, "c/APP", "NAME", 1, 1);
                         w.WriteFile("c/UPDATE.REM", "\"C:\",\"A:\",\"\\APP\"\r\n");
                       },
                       "", 2, "update.rem cannot be read: Input past end of file\n"},
        RefusedJobCase{"RememberedDestinationIsTheSource",
                       [](const Workspace& w) {
                         WriteDiskArchives(w, "c/APP", "NAME", 1, 1);
                         w.WriteFile("c/UPDATE.REM", RememberedJob(1, 1, "C:"));
                       },
                       "", 5, "Error occurred: 6 \r\n"},
        RefusedJobCase{"TwoDiskettesForAFolder",
                       [](const Workspace& w) {
                         WriteDiskArchives(w, "c/APP", "NAME", 1, 2);
                         w.WriteFile("c/UPDATE.REM", RememberedJob(2, 1));
                       },
                       "a", 2, "a batch job of 2 diskettes needs a disk changer as A:"},
        RefusedJobCase{"TwoDiskettesForASingleImage",
                       [](const Workspace& w) {
                         WriteDiskArchives(w, "c/APP", "NAME", 1, 1);
                         w.WriteFile("c/UPDATE.REM", RememberedJob(1, 2));
                       },
                       "A.IMG", 2, "a batch job of 2 diskettes needs a disk changer as A:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchRun, TheRefusedJobsWriteNoBatchFileBeforeTheirCheck) {
  // Refused before "\U.BAT" is written: nothing of the job is left on C:.
  WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 2);
  workspace_.WriteFile("c/UPDATE.REM", RememberedJob(2, 1));
  const ProgramRun run = Batch({}, workspace_.MakeFolder("a").string());
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_FALSE(workspace_.Exists("c/U.BAT"));
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), RememberedJob(2, 1));
}

// An occupied image (DISK001.IMG holding OLD.TXT) under each rule.
struct OccupiedCase {
  const char* option;  // nothing: the default
  int status;
  const char* letter;
  const char* namesAfter;
};

void PrintTo(const OccupiedCase& c, std::ostream* out) {
  *out << (*c.option ? c.option : "default");
}

class OccupiedBatchJob : public BatchRun, public ::testing::WithParamInterface<OccupiedCase> {};

TEST_P(OccupiedBatchJob, TheRuleDecides) {
  const OccupiedCase& c = GetParam();
  WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 1);
  workspace_.WriteFile("c/UPDATE.REM", RememberedJob(1, 1));
  workspace_.WriteFile("c/OLD.TXT", "old");
  const ProgramRun made = RunBuiltProgram(
      BuiltProgram("updisk-cmd"), {"/C", "COPY OLD.TXT A:"}, "",
      {{"UPDISK_DRIVES", "C=" + c_.string() + ";A=" + (out_ / "DISK###.IMG").string()}}, c_);
  ASSERT_EQ(made.exitStatus, 0) << made.output;
  ASSERT_EQ(ImageNames(out_ / "DISK001.IMG"), "::/OLD.TXT\n");

  const ProgramRun run =
      Batch(*c.option ? std::vector<std::string>{c.option} : std::vector<std::string>{});
  EXPECT_EQ(run.exitStatus, c.status) << run.output << run.errorOutput;
  EXPECT_THAT(run.output,
              HasSubstr(std::string("[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: ") +
                        c.letter + "\r\n"));
  EXPECT_EQ(ImageNames(out_ / "DISK001.IMG"), c.namesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OccupiedBatchJob,
    ::testing::Values(OccupiedCase{"", 3, "A", "::/OLD.TXT\n"},
                      OccupiedCase{"--occupied=abort", 3, "A", "::/OLD.TXT\n"},
                      OccupiedCase{"--occupied=leave", 0, "L",
                                   "::/OLD.TXT\n::/UPDATE.EXE\n::/U.BAT\n"},
                      OccupiedCase{"--occupied=kill", 0, "K", "::/UPDATE.EXE\n::/U.BAT\n"},
                      OccupiedCase{"--occupied=format", 0, "F", "::/UPDATE.EXE\n::/U.BAT\n"}),
    [](const auto& info) {
      std::string name = *info.param.option ? info.param.option + 11 : "Default";
      return name;
    });

TEST_F(BatchRun, ADisketteThatCannotBeListedEndsWithStatusSix) {
  WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 1);
  workspace_.WriteFile("c/UPDATE.REM", RememberedJob(1, 1));
  // A folder drive whose folder is not there is a drive without a diskette.
  const ProgramRun run = Batch({}, (workspace_.root() / "no-diskette").string());
  EXPECT_EQ(run.exitStatus, 6) << run.output << run.errorOutput;
  EXPECT_TRUE(run.output.ends_with("DOS error 71 \r\n")) << run.output;
  EXPECT_TRUE(workspace_.Exists("c/U.BAT"));
}

TEST_F(BatchRun, TheOptionsAreCheckedBeforeAnythingElse) {
  workspace_.WriteFile("c/UPDATE.REM", RememberedJob(1, 1));
  const ProgramRun unknownRule = Batch({"--occupied=new"});
  EXPECT_EQ(unknownRule.exitStatus, 2);
  EXPECT_THAT(unknownRule.errorOutput, HasSubstr("unknown option --occupied=new"));
  const ProgramRun withoutBatch = RunBuiltProgram(BuiltProgram("updisk"), {"--occupied=kill"}, "",
                                                  {{"UPDISK_DRIVES", "C=" + c_.string()}}, c_);
  EXPECT_EQ(withoutBatch.exitStatus, 2);
  EXPECT_EQ(withoutBatch.output, "");
  EXPECT_THAT(withoutBatch.errorOutput, HasSubstr("--occupied is for a batch job"));
}

// The support telephone number of U.BAT's line 35, from the environment or
// a configuration file; a number the line cannot carry ends the run with
// status 2 before the banner.
TEST_F(BatchRun, TheSupportNumberComesFromTheEnvironmentOrTheConfigurationFile) {
  WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 1);
  workspace_.WriteFile("c/UPDATE.REM", RememberedJob(1, 1));
  workspace_.WriteFile("config/updisk/updisk.conf",
                       "# the vendor's settings\n\nsupport_phone = +1 555 0199\n");
  const std::string config = (workspace_.root() / "config").string();
  const auto line35 = [&](const std::map<std::string, std::string>& environment) {
    fs::remove_all(workspace_.root() / "a");  // an empty diskette for each run
    const ProgramRun run = Batch({}, workspace_.MakeFolder("a").string(), environment);
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
    const std::string batch = workspace_.ReadFile("a/U.BAT");
    const std::size_t at = batch.find("echo call Quorvale Inc at ");
    return at == std::string::npos ? batch : batch.substr(at, batch.find("\r\n", at) - at);
  };
  EXPECT_EQ(line35({{"XDG_CONFIG_HOME", config}}), "echo call Quorvale Inc at +1 555 0199.");
  EXPECT_EQ(line35({{"XDG_CONFIG_HOME", config}, {"UPDISK_SUPPORT_PHONE", "0800 123"}}),
            "echo call Quorvale Inc at 0800 123.");

  const ProgramRun refused = RunBuiltProgram(BuiltProgram("updisk"), {}, "",
                                             {{"UPDISK_SUPPORT_PHONE", "555 \"0142\""}}, c_);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.errorOutput,
            "updisk: UPDISK_SUPPORT_PHONE: the support telephone number holds a double quote\n");
}

// The check in the run at the screen: one line per faulty archive, then the
// question; Enter goes on as before, N ends the run before any diskette.
TEST_F(BatchRun, TheRunAtTheScreenShowsEveryFaultyArchiveAndAsks) {
  WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 1);
  ZipWriter longName;
  longName.files = {{"LONGFILENAME.TXT", "x"}};
  workspace_.WriteFile("c/APP/NAME3.ZIP", longName.Build());
  ZipWriter tooBig;
  tooBig.files = {{"BIG.BIN", RandomBytes(1500000, 30)}};
  workspace_.WriteFile("c/APP/NAME4.ZIP", tooBig.Build());
  const std::string drives = "C=" + c_.string() + ";A=" + (out_ / "DISK###.IMG").string();
  const std::uintmax_t stub = fs::file_size(BuiltProgram("zip2exe-stub.exe"));
  const auto run = [&](const std::string& answer) {
    return RunBuiltProgram(BuiltProgram("updisk"), {},
                           DialogueWithCounts("4\n\n\n") + answer + "\n",
                           {{"UPDISK_DRIVES", drives}}, c_);
  };
  const ProgramRun declined = run("n");
  EXPECT_EQ(declined.exitStatus, 1) << declined.output;
  EXPECT_TRUE(declined.output.ends_with(
      "Starting disk # [1] ....... \r\n"
      "cannot find NAME2.ZIP\r\n"
      "NAME3.ZIP: \"LONGFILENAME.TXT\": not a DOS 8.3 name\r\n"
      "NAME4.ZIP: its UPDATE.EXE of " +
      std::to_string(stub + tooBig.Build().size()) +
      " bytes does not fit on an empty diskette of 1457664 bytes beside U.BAT\r\n"
      "Go on anyway ([Y]/N)? n\r\n"))
      << declined.output;
  EXPECT_TRUE(WithoutReleaseRecord(NamesIn(out_)).empty());
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kRememberedLine);

  // Any other answer asks again; Enter goes on to the first diskette.
  const ProgramRun goneOn = run("x\n");
  EXPECT_THAT(goneOn.output, HasSubstr("Go on anyway ([Y]/N)? x\r\nGo on anyway ([Y]/N)? \r\n\r\n"
                                       "Set # 1 \r\nInsert update disk #1."));
}

}  // namespace
}  // namespace updisk::testing
