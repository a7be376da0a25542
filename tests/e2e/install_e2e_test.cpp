// The installed programs: this build installed into a temporary prefix runs a
// whole job on its own, and the manual pages render without warnings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "e2e/e2e_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root).string());
  }
  return files;
}

class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramRun install =
        RunBuiltProgram(UPDISK_CMAKE_COMMAND,
                        {"--install", fs::path(UPDISK_BIN_DIR).parent_path().string(), "--prefix",
                         prefix_.string()},
                        "", {}, workspace_.root());
    ASSERT_EQ(install.exitStatus, 0) << install.output << install.errorOutput;
  }

  Workspace workspace_;
  const fs::path prefix_ = workspace_.MakeFolder("prefix");
};

TEST_F(Installation, PutsTheHelpersInTheirOwnFolderAndLinksToThemOnThePath) {
  const std::set<std::string> files = FilesBelow(prefix_);
  for (const char* file :
       {"bin/updisk", "libexec/updisk/updisk-cmd", "libexec/updisk/zip2exe",
        "libexec/updisk/format", "libexec/updisk/updisk-check", "share/man/man1/updisk.1",
        "share/man/man1/updisk-cmd.1", "share/man/man1/zip2exe.1", "share/man/man1/updisk-format.1",
        "share/man/man1/updisk-check.1",
        // The README and the documents it links to, in docs/ beside it.
        "share/doc/updisk/README.md", "share/doc/updisk/docs/manual.md",
        "share/doc/updisk/docs/design.md", "share/doc/updisk/docs/departures.md"}) {
    EXPECT_EQ(files.count(file), 1U) << file;
  }
  EXPECT_EQ(
      FilesBelow(prefix_ / "bin"),
      (std::set<std::string>{"updisk", "updisk-check", "updisk-cmd", "updisk-format", "zip2exe"}));
  // No `format` on the PATH: updisk-format is a relative link to it, as are
  // the others, so a moved tree keeps them.
  for (const auto& [name, helper] :
       std::map<std::string, std::string>{{"updisk-cmd", "updisk-cmd"},
                                          {"zip2exe", "zip2exe"},
                                          {"updisk-format", "format"},
                                          {"updisk-check", "updisk-check"}}) {
    EXPECT_EQ(fs::read_symlink(prefix_ / "bin" / name), fs::path("../libexec/updisk") / helper);
  }
  // zip2exe's DOS self-extractor, where the build makes one.
  EXPECT_EQ(files.count("libexec/updisk/zip2exe-stub.exe"),
            fs::exists(fs::path(UPDISK_BIN_DIR) / "zip2exe-stub.exe") ? 1U : 0U);
}

// Started through its link on the PATH, updisk-cmd finds its fellows in the
// helpers' folder.
TEST_F(Installation, TheInterpreterOnThePathFindsItsHelpers) {
  const fs::path c = workspace_.MakeFolder("c");
  const ProgramRun run =
      RunBuiltProgram(prefix_ / "bin/updisk-cmd", {"/C", "zip2exe --version"}, "",
                      {{"UPDISK_DRIVES", "C=" + c.string()}, {"PATH", "/usr/bin:/bin"}}, c);
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::StartsWith(std::string("zip2exe ") + UPDISK_VERSION));
}

// The typical two-disk job on one diskette drive, with nothing of the build
// folder on PATH and COMSPEC unset: the installed updisk must find its
// interpreter, and that its externals, where they are installed.
TEST_F(Installation, InstalledProgramsMakeATwoDiskJob) {
  const fs::path c = workspace_.MakeFolder("c/APP").parent_path();
  const fs::path a = workspace_.MakeFolder("a");
  workspace_.WriteFile("c/UPDATE.REM", "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",2,1,1\r\n");
  for (const char* disk : {"1", "2"}) {
    ZipWriter zip;
    zip.files = {{std::string("DISK") + disk + ".TXT", "contents\r\n"}};
    workspace_.WriteFile(std::string("c/APP/NAME") + disk + ".ZIP", zip.Build());
  }
  const std::string drives = "C=" + c.string() + ";A=" + a.string();
  const ProgramRun run =
      RunBuiltProgram(prefix_ / "bin/updisk", {}, "\n\n\n3.3\nNAME\n\n2\n\n\n\n\n\n",
                      {{"UPDISK_DRIVES", drives}, {"PATH", "/usr/bin:/bin"}}, c);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Command failed")));
  EXPECT_TRUE(run.output.ends_with("Update creation completed...\r\n")) << run.output;
  EXPECT_EQ(FilesBelow(a), (std::set<std::string>{"U.BAT", "UPDATE.EXE"}));
}

TEST(ManualPages, RenderWithoutWarnings) {
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(UPDISK_SOURCE_DIR) / "man")) {
    if (entry.path().extension() != ".1") continue;
    ++pages;
    Workspace workspace;
    const ProgramRun run =
        RunBuiltProgram("/bin/sh", {"-c", "groff -man -ww -z \"$0\" 2>&1", entry.path().string()},
                        "", {}, workspace.root());
    EXPECT_EQ(run.exitStatus, 0) << entry.path();
    EXPECT_EQ(run.output, "") << entry.path();
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace updisk::testing
