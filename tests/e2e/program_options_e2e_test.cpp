// The standard options of the four programs, answered before anything else:
// help and version on standard output with status 0, an unknown option's
// usage line on standard error with status 2; no drive is touched, nothing
// is made and no run starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a table of command lines, each paired with the kind of answer expected, and runs the real
// programs on them. Cases() derives most rows from kSynopses, and the parameterized test uses the
// same map to work out the usage line it expects. Each run gets a fresh empty folder as its drive,
// so anything a program creates shows up there. A separate test covers words that must not be
// taken for standard options.
enum class Answer { kHelp, kVersion, kUnknownOption };

struct OptionCase {
  std::string program;
  std::vector<std::string> arguments;
  Answer answer;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.program;
  for (const std::string& argument : c.arguments) *out << " " << argument;
}

const std::map<std::string, std::string> kSynopses{
    {"updisk", "updisk [--batch [--occupied=kill|leave|format|abort]]"},
    {"updisk-cmd", "updisk-cmd [/C COMMAND]"},
    {"zip2exe", "zip2exe [-j] NAME"},
    {"format", "format DRIVE: [/U] [/Q]"},
    {"updisk-check", "updisk-check RECORD.json MEDIUM..."},
};

std::vector<OptionCase> Cases() {
  std::vector<OptionCase> cases;
  for (const auto& [program, synopsis] : kSynopses) {
    for (const char* word : {"--help", "-h"}) cases.push_back({program, {word}, Answer::kHelp});
    for (const char* word : {"--version", "-V"}) {
      cases.push_back({program, {word}, Answer::kVersion});
    }
    for (const char* word : {"--bogus", "-x"}) {
      cases.push_back({program, {word}, Answer::kUnknownOption});
    }
    // The first option decides.
    cases.push_back({program, {"-h", "--bogus"}, Answer::kHelp});
    cases.push_back({program, {"--bogus", "-h"}, Answer::kUnknownOption});
    // The host's own programs take "/?" for a path.
    if (program != "updisk" && program != "updisk-check") {
      cases.push_back({program, {"/?"}, Answer::kHelp});
    }
  }
  cases.push_back({"zip2exe", {"-j", "--version"}, Answer::kVersion});
  cases.push_back({"zip2exe", {"-j", "NAME1", "--quiet"}, Answer::kUnknownOption});
  cases.push_back({"updisk", {"ignored", "--version"}, Answer::kVersion});
  return cases;
}

class StandardOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(StandardOptions, AnswerBeforeAnythingElse) {
  const OptionCase& c = GetParam();
  const Workspace workspace;
  const fs::path drive = workspace.MakeFolder("c");
  // The same folder serves as drive C: and as the start folder, so a file made by either route
  // trips the emptiness check at the end.
  const ProgramRun run = RunBuiltProgram(BuiltProgram(c.program), c.arguments, "",
                                         {{"UPDISK_DRIVES", "C=" + drive.string()}}, drive);
  const std::string usage = "usage: " + kSynopses.at(c.program) + "\n";
  switch (c.answer) {
    case Answer::kHelp:
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_THAT(run.output, StartsWith(usage));
      EXPECT_THAT(run.output, HasSubstr("--version"));
      EXPECT_EQ(run.errorOutput, "");
      break;
    case Answer::kVersion:
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_THAT(run.output, StartsWith(c.program + " " + UPDISK_VERSION));
      // The first newline must also be the last character. Empty output would satisfy this too,
      // since both sides wrap to npos; the prefix check above rules that out.
      EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line";
      EXPECT_EQ(run.errorOutput, "");
      break;
    case Answer::kUnknownOption:
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.output, "");
      EXPECT_THAT(run.errorOutput, StartsWith(c.program + ": unknown option "));
      // The leading newline requires the usage to start on a line of its own after the message.
      EXPECT_THAT(run.errorOutput, HasSubstr("\n" + usage));
      break;
  }
  EXPECT_TRUE(fs::is_empty(drive)) << "the program made a file";
}

INSTANTIATE_TEST_SUITE_P(FourPrograms, StandardOptions, ::testing::ValuesIn(Cases()));

// Each program names itself by the name it was started under: format as
// updisk-format through the link on the PATH, as format in its own folder.
TEST(StandardOptionsAside, EachProgramNamesItselfAsStarted) {
  const Workspace workspace;
  const fs::path drive = workspace.MakeFolder("c");
  const fs::path links = workspace.MakeFolder("links");
  const struct {
    std::string program, startedAs, synopsis;
    std::vector<std::string> job;  // words that reach the drive table
  } cases[] = {
      {"format", "updisk-format", "updisk-format DRIVE: [/U] [/Q]", {"C:"}},
      {"zip2exe", "zip2exe-new", "zip2exe-new [-j] NAME", {"NAME1"}},
      {"updisk-cmd", "cmd", "cmd [/C COMMAND]", {"/C", "DIR"}},
      {"updisk", "updisk-old", "updisk-old [--batch [--occupied=kill|leave|format|abort]]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startedAs);
    const fs::path link = links / c.startedAs;
    fs::create_symlink(BuiltProgram(c.program), link);
    const std::map<std::string, std::string> environment{{"UPDISK_DRIVES", "C=" + drive.string()}};
    EXPECT_THAT(RunBuiltProgram(link, {"--version"}, "", environment, drive).output,
                StartsWith(c.startedAs + " " + UPDISK_VERSION));
    EXPECT_THAT(RunBuiltProgram(link, {"--help"}, "", environment, drive).output,
                StartsWith("usage: " + c.synopsis + "\n"));
    EXPECT_EQ(RunBuiltProgram(link, {"-x"}, "", environment, drive).errorOutput,
              c.startedAs + ": unknown option -x\nusage: " + c.synopsis + "\nTry '" + c.startedAs +
                  " --help' for more.\n");
    // A malformed drive table, named by the same name.
    const ProgramRun malformed = RunBuiltProgram(link, c.job, "", {{"UPDISK_DRIVES", "C"}}, drive);
    EXPECT_EQ(malformed.exitStatus, 2);
    EXPECT_THAT(malformed.errorOutput, StartsWith(c.startedAs + ": "));
  }
  // Started by its own name, format is format.
  EXPECT_THAT(RunBuiltProgram(BuiltProgram("format"), {"-x"}, "", {}, drive).errorOutput,
              StartsWith("format: unknown option -x\nusage: format DRIVE:"));
}

// A word that is no option still reaches the program as before.
TEST(StandardOptionsAside, OtherWordsGoToTheProgram) {
  const Workspace workspace;
  const fs::path drive = workspace.MakeFolder("c");
  const std::map<std::string, std::string> environment{{"UPDISK_DRIVES", "C=" + drive.string()}};
  // After /C every word is the command's: CD looks for a directory "--help".
  EXPECT_EQ(
      RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", "CD", "--help"}, "", environment, drive)
          .output,
      "Invalid directory\r\n");
  // One name too many is also status 2, but the exact match shows the usage comes without an
  // "unknown option" line.
  const ProgramRun zip2exe =
      RunBuiltProgram(BuiltProgram("zip2exe"), {"-j", "A", "B"}, "", environment, drive);
  EXPECT_EQ(zip2exe.exitStatus, 2);
  EXPECT_EQ(zip2exe.errorOutput, "usage: zip2exe [-j] NAME\n");
  // The program's own switch error differs from the standard one: status 1, and the message on
  // standard output.
  const ProgramRun format =
      RunBuiltProgram(BuiltProgram("format"), {"C:", "/X"}, "", environment, drive);
  EXPECT_EQ(format.exitStatus, 1);
  EXPECT_EQ(format.output, "Invalid switch - /X\r\n");
}

}  // namespace
}  // namespace updisk::testing
