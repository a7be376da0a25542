// Runs of the built program with redirected input, from the first question
// to the remembered-answers file: what the dialogue shows and what is left
// in "\update.rem".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBanner = "Quorvale Update Procedure v2.2\r\n";
constexpr const char* kExampleLine = "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\r\n";

// The host file a DOS name stands for in a drive folder (names are
// compared without regard to case).
std::optional<fs::path> HostFile(const fs::path& folder, std::string dosName) {
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
  };
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (upper(entry.path().filename().string()) == upper(dosName)) return entry.path();
  }
  return std::nullopt;
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drives C: and A: (and D:) in folders of one workspace; commands only
// logged.
class RememberedAnswersRun : public ::testing::Test {
 protected:
  RememberedAnswersRun()
      : c_(workspace_.MakeFolder("c")),
        a_(workspace_.MakeFolder("a")),
        d_(workspace_.MakeFolder("d")),
        log_(workspace_.root() / "commands.log"),
        interpreter_(WriteLoggingInterpreter(workspace_, log_)) {}

  ProgramRun Run(const std::string& input, const fs::path& startFolder,
                 std::optional<fs::path> interpreter = std::nullopt) {
    const std::string drives = "C=" + c_.string() + ";A=" + a_.string() + ";D=" + d_.string();
    std::map<std::string, std::string> environment{{"UPDISK_DRIVES", drives}};
    if (interpreter) environment["COMSPEC"] = interpreter->string();
    return RunBuiltProgram(BuiltProgram("updisk"), {}, input, environment, startFolder);
  }
  ProgramRun Run(const std::string& input) { return Run(input, c_, interpreter_); }

  Workspace workspace_;
  fs::path c_, a_, d_;
  fs::path log_;
  fs::path interpreter_;
};

TEST_F(RememberedAnswersRun, FirstRunOffersOnlyCAndEndsAtAnEmptyDestination) {
  const ProgramRun run = Run("\n\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.output.starts_with(kBanner)) << run.output;
  EXPECT_TRUE(
      run.output.ends_with("Source drive [C:] .......... \r\n"
                           "Destination drive [] ..... \r\n"
                           "Error occurred: 4 \r\n"))
      << run.output;
  // The start leaves the empty file behind; nothing else is written.
  const auto file = HostFile(c_, "update.rem");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(fs::file_size(*file), 0u);
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(RememberedAnswersRun, OffersTheRememberedValuesAndSavesTheNewAnswers) {
  workspace_.WriteFile(
      "c/UPDATE.REM", "\"c\",\"b:\",\"\\APP\",6.2,\"OLD\",\"N\",7,7,7\r\n" + std::string(100, 'x'));
  workspace_.MakeFolder("c/APP");
  // Enter at the three offered values; then 3.3, NAME, Y, 2 disks, no sets.
  const std::vector<std::string> answers = {"", "", "", "3.3", "NAME", "", "2", "0", ""};
  const ProgramRun run = Run(TypedLines(answers));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find(DialogueTranscript(answers, {.source = "c", .destination = "b:"})),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  // The longer old file leaves nothing behind, nor do the save's own files.
  const auto file = HostFile(c_, "update.rem");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(Contents(*file), "\"C:\",\"B:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,0,1\r\n");
  EXPECT_FALSE(HostFile(c_, "update.new").has_value());
  EXPECT_FALSE(HostFile(c_, "update.old").has_value());
}

// The save writes only files of its own: whatever the user keeps under
// the names an older save used stays as it was, and the run completes.
TEST_F(RememberedAnswersRun, TheUsersOwnFilesInTheRootAreLeftAlone) {
  workspace_.MakeFolder("c/APP");
  const std::string saved = "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,0,1\r\n";
  for (const char* kind : {"file", "read-only file", "directory"}) {
    workspace_.WriteFile("c/UPDATE.REM", kExampleLine);
    for (const char* name : {"UPDATE.NEW", "UPDATE.OLD"}) {
      if (std::string(kind) == "directory") {
        workspace_.MakeFolder(fs::path("c") / name / "KEEP");
        continue;
      }
      workspace_.WriteFile(fs::path("c") / name, "the user's own");
      if (std::string(kind) == "read-only file") {
        fs::permissions(c_ / name, fs::perms::owner_read | fs::perms::group_read);
      }
    }
    const ProgramRun run = Run("\n\n\n3.3\nNAME\n\n2\n0\n\n");
    EXPECT_EQ(run.exitStatus, 0) << kind << run.output;
    EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << kind << run.output;
    EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), saved) << kind;
    for (const char* name : {"UPDATE.NEW", "UPDATE.OLD"}) {
      if (std::string(kind) == "directory") {
        EXPECT_TRUE(fs::is_directory(c_ / name / "KEEP")) << kind;
      } else {
        EXPECT_EQ(workspace_.ReadFile(fs::path("c") / name), "the user's own") << kind;
      }
      fs::permissions(c_ / name, fs::perms::owner_all);
      fs::remove_all(c_ / name);
    }
  }
}

TEST_F(RememberedAnswersRun, ACountBeyondSixteenBitsEndsTheRunWithoutSaving) {
  workspace_.WriteFile("c/UPDATE.REM", kExampleLine);
  const ProgramRun run = Run("\n\n\n3.3\nNAME\n\n32768\n");
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_NE(run.output.find("Number of disks to use [1]  32768\r\n\r\nOverflow in line 0 of "
                            "module KOPLAR   at address "),
            std::string::npos)
      << run.output;
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kExampleLine);
}

TEST_F(RememberedAnswersRun, AFileThatEndsEarlyStopsTheRunBeforeTheFirstQuestion) {
  workspace_.WriteFile("c/UPDATE.REM", "\x1a");
  const ProgramRun run = Run("\n\n");
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_EQ(run.output.find("Source drive"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Input past end of file in line 0"), std::string::npos) << run.output;
}

TEST_F(RememberedAnswersRun, AReadOnlyFileIsNotReplacedAtTheSave) {
  workspace_.WriteFile("c/UPDATE.REM", kExampleLine);
  fs::permissions(c_ / "UPDATE.REM", fs::perms::owner_read | fs::perms::group_read);
  workspace_.MakeFolder("c/APP");
  const ProgramRun run = Run("\n\n\n6.2\nNEW\n\n2\n0\n\n");
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_NE(run.output.find("Path/File access error in line 0"), std::string::npos) << run.output;
  EXPECT_EQ(workspace_.ReadFile("c/UPDATE.REM"), kExampleLine);
  EXPECT_FALSE(HostFile(c_, "update.new").has_value());
}

// The real command interpreter makes the source drive current, so the
// answers read from the start drive are saved on the source drive.
TEST_F(RememberedAnswersRun, StartedOnAnotherDriveReadsThereAndSavesOnTheSourceDrive) {
  const std::string startLine = "\"C:\",\"A:\",\"\\APP\",5,\"OLD\",\"N\",1,1,1\r\n";
  workspace_.WriteFile("d/UPDATE.REM", startLine);
  workspace_.MakeFolder("c/APP");
  const ProgramRun run = Run("\n\n\n3.3\nNAME\n\n2\n0\n\n", d_, BuiltProgram("updisk-cmd"));
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_NE(run.output.find("Source drive [C:] .......... \r\nDestination drive [A:] ..... \r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(workspace_.ReadFile("d/UPDATE.REM"), startLine);
  const auto saved = HostFile(c_, "update.rem");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(Contents(*saved), "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,0,1\r\n");
}

// Started outside every drive, a run whose table has no C: starts on its
// lowest folder drive, never on a changer or an image: no diskette gets a
// file before the run has its answers, also when the source drive is
// refused because another run holds it.
TEST_F(RememberedAnswersRun, NoFileIsMadeOnADisketteBeforeTheRunHasItsAnswers) {
  const fs::path out = workspace_.MakeFolder("out");
  const fs::path image = workspace_.root() / "b.img";
  ASSERT_EQ(RunFatPeer("mkfs.fat", {"-C", image.string(), "1440"}, out).exitStatus, 0);
  const fs::path elsewhere = workspace_.MakeFolder("elsewhere");
  const std::string changer = (out / "D###.IMG").string();
  struct Case {
    std::string drives;
    std::string input;
    bool lockHeld;
    int exitStatus;
    const char* madeIn;  // the folder the start made an empty file in, or ""
  };
  const Case cases[] = {
      {"X=" + c_.string() + ";A=" + changer, "", false, 255, "c"},
      {"X=" + c_.string() + ";A=" + changer, "X\n", true, 1, "c"},
      {"A=" + changer + ";B=" + image.string(), "", false, 255, ""},
      {"B=" + image.string() + ";Y=" + changer, "", false, 255, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.drives);
    for (const auto& entry : fs::directory_iterator(c_)) fs::remove_all(entry.path());
    const int other = ::open(c_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (test.lockHeld) {
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    const ProgramRun run = RunBuiltProgram(BuiltProgram("updisk"), {}, test.input,
                                           {{"UPDISK_DRIVES", test.drives}}, elsewhere);
    ::close(other);
    EXPECT_EQ(run.exitStatus, test.exitStatus) << run.output << run.errorOutput;
    EXPECT_TRUE(NamesIn(out).empty());
    EXPECT_EQ(RunFatPeer("mdir", {"-b", "-i", image.string(), "::"}, out).output, "");
    EXPECT_EQ(NamesIn(c_).size(), *test.madeIn == '\0' ? 0u : 1u);
  }
}

}  // namespace
}  // namespace updisk::testing
