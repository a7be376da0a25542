// zip2exe and format as DOS programs on a temporary drive table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/zip_writer.h"
#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

int RunShell(const fs::path& folder, const std::string& command, std::string* output = nullptr) {
  // The log lives outside the folder, so the command never sees it.
  const fs::path log = folder.parent_path() / (folder.filename().string() + ".shell.log");
  const int status = std::system(
      ("cd '" + folder.string() + "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
  if (output != nullptr) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  fs::remove(log);
  return status;
}

// The files below a folder, as relative paths.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

class DosPrograms : public ::testing::Test {
 protected:
  DosPrograms() {
    workspace_.MakeFolder("c/APP");
    workspace_.MakeFolder("a");
    environment_["UPDISK_DRIVES"] =
        "C=" + (workspace_.root() / "c").string() + ";A=" + (workspace_.root() / "a").string();
    environment_["UPDISK_STATE"] = (workspace_.root() / "state").string();
  }

  // Runs a command through updisk-cmd, so the programs are found beside it
  // and get the shared state.
  ProgramRun Cmd(const std::string& text, const std::string& input = "") {
    return RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", text}, input, environment_,
                           workspace_.root());
  }

  Workspace workspace_;
  std::map<std::string, std::string> environment_;
};

TEST_F(DosPrograms, Zip2exeMakesAProgramThatUnzipAcceptsAndExtracts) {
  workspace_.WriteFile("src/SETUP.TXT", "install me\r\n");
  workspace_.WriteFile("src/DATA/BIG.DAT", std::string(100000, 'z'));
  ASSERT_EQ(RunShell(workspace_.root() / "src", "zip -q -r ../c/APP/name1.zip ."), 0);
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);

  const ProgramRun run = Cmd("zip2exe -j NAME1");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  ASSERT_TRUE(workspace_.Exists("c/APP/NAME1.EXE"));
  EXPECT_EQ(FilesBelow(workspace_.root() / "c/APP"),
            (std::set<std::string>{"name1.zip", "NAME1.EXE"}));

  std::string output;
  EXPECT_EQ(RunShell(workspace_.root() / "c/APP", "unzip -t NAME1.EXE", &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("No errors detected"));
  EXPECT_THAT(output, ::testing::Not(HasSubstr("warning")));

  workspace_.MakeFolder("out");
  ASSERT_EQ(RunShell(workspace_.root() / "out", "unzip -q ../c/APP/NAME1.EXE"), 0);
  EXPECT_EQ(FilesBelow(workspace_.root() / "out"),
            (std::set<std::string>{"SETUP.TXT", "DATA/BIG.DAT"}));
  EXPECT_EQ(workspace_.ReadFile("out/DATA/BIG.DAT"), std::string(100000, 'z'));

  // A second run replaces the program.
  EXPECT_EQ(Cmd("zip2exe -j name1").exitStatus, 0);
}

TEST_F(DosPrograms, Zip2exeFailuresLeaveNoProgram) {
  ZipWriter spanned;
  spanned.files = {{"A.TXT", "a"}};
  spanned.diskNumber = 1;
  spanned.centralDisk = 1;
  ZipWriter zip64;
  zip64.files = {{"A.TXT", "a"}};
  zip64.zip64Locator = true;
  workspace_.WriteFile("c/APP/GARBAGE.ZIP", "this is no archive at all");
  workspace_.WriteFile("c/APP/SPANNED.ZIP", spanned.Build());
  workspace_.WriteFile("c/APP/BIG64.ZIP", zip64.Build());
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);
  const auto before = FilesBelow(workspace_.root() / "c/APP");

  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"MISSING", "MISSING.ZIP"}, Case{"GARBAGE", "not a ZIP archive"},
                        Case{"SPANNED", "spanned"}, Case{"BIG64", "ZIP64"}}) {
    const ProgramRun run = Cmd(std::string("zip2exe -j ") + c.name);
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_THAT(run.errorOutput, HasSubstr(c.message)) << c.name;
    EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << c.name;
    EXPECT_EQ(FilesBelow(workspace_.root() / "c/APP"), before) << c.name;
  }

  // An extractor stub that cannot be read.
  ZipWriter good;
  good.files = {{"A.TXT", "a"}};
  workspace_.WriteFile("c/APP/GOOD.ZIP", good.Build());
  environment_["ZIP2EXE_STUB"] = (workspace_.root() / "no-stub").string();
  const ProgramRun noStub = Cmd("zip2exe GOOD");
  EXPECT_EQ(noStub.exitStatus, 1);
  EXPECT_FALSE(workspace_.Exists("c/APP/GOOD.EXE"));

  // A read-only program of an earlier run stays as it was, and the program
  // written beside it first is gone again.
  environment_.erase("ZIP2EXE_STUB");
  workspace_.WriteFile("c/APP/GOOD.EXE", "earlier");
  fs::permissions(workspace_.root() / "c/APP/GOOD.EXE", fs::perms::owner_write,
                  fs::perm_options::remove);
  const auto withEarlier = FilesBelow(workspace_.root() / "c/APP");
  const ProgramRun readOnly = Cmd("zip2exe GOOD");
  EXPECT_EQ(readOnly.exitStatus, 1);
  EXPECT_THAT(readOnly.errorOutput, HasSubstr("GOOD.EXE"));
  EXPECT_EQ(FilesBelow(workspace_.root() / "c/APP"), withEarlier);
  EXPECT_EQ(workspace_.ReadFile("c/APP/GOOD.EXE"), "earlier");
}

TEST_F(DosPrograms, Zip2exeUsesTheStubNamedInTheEnvironment) {
  ZipWriter zip;
  zip.files = {{"A.TXT", "a"}};
  workspace_.WriteFile("c/APP/N.ZIP", zip.Build());
  workspace_.WriteFile("stub", "STUB");
  environment_["ZIP2EXE_STUB"] = (workspace_.root() / "stub").string();
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);
  ASSERT_EQ(Cmd("zip2exe N").exitStatus, 0);
  EXPECT_EQ(workspace_.ReadFile("c/APP/N.EXE").substr(0, 4), "STUB");
}

TEST_F(DosPrograms, FormatEmptiesTheDisketteWithoutFollowingLinksOut) {
  workspace_.WriteFile("outside/PRECIOUS.TXT", "keep me");
  workspace_.WriteFile("a/OLD.TXT", "old");
  workspace_.WriteFile("a/SUB/DEEP.TXT", "deep");
  fs::create_directory_symlink(workspace_.root() / "outside", workspace_.root() / "a/SUB/LINK");
  fs::create_directory_symlink(workspace_.root() / "outside", workspace_.root() / "a/OUT");

  const ProgramRun run = Cmd("format a: /u/q", "\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("Insert new diskette for drive A:\r\n"
                                    "and press ENTER when ready..."));
  EXPECT_THAT(run.output, HasSubstr("Format complete\r\n"));
  EXPECT_TRUE(fs::is_empty(workspace_.root() / "a"));
  EXPECT_EQ(workspace_.ReadFile("outside/PRECIOUS.TXT"), "keep me");

  // A drive whose folder is missing has no diskette: nothing is made.
  fs::remove(workspace_.root() / "a");
  const ProgramRun missing = Cmd("FORMAT A: /U /Q", "\n");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_THAT(missing.output, HasSubstr("Drive not ready\r\nFormat not done\r\n"));
  EXPECT_FALSE(fs::exists(workspace_.root() / "a"));
}

TEST_F(DosPrograms, FormatOfAnotherDriveNeedsConfirmation) {
  workspace_.WriteFile("c/APP/NAME1.ZIP", "archive");
  for (const char* answer : {"n\n", "\n", "yes\n", ""}) {
    const ProgramRun run = Cmd("format C: /u/q", answer);
    EXPECT_THAT(run.output, HasSubstr("Proceed with Format (Y/N)?")) << answer;
    EXPECT_NE(run.exitStatus, 0) << answer;
    EXPECT_TRUE(workspace_.Exists("c/APP/NAME1.ZIP")) << answer;
  }
  const ProgramRun yes = Cmd("format C: /u/q", "Y\n");
  EXPECT_EQ(yes.exitStatus, 0) << yes.output;
  EXPECT_TRUE(fs::is_empty(workspace_.root() / "c"));
}

TEST_F(DosPrograms, FormatRefusesAnUnknownDrive) {
  const ProgramRun run = Cmd("format Q: /u/q", "\n");
  EXPECT_EQ(run.output, "Invalid drive specification\r\n");
  EXPECT_NE(run.exitStatus, 0);
}

}  // namespace
}  // namespace updisk::testing
