// The commands the production loop runs, on folder drives, seen through
// strace: each reads the folder of the application, which holds many files
// besides the few it works on, once at most (not at all where every name
// it needs is found by its spelling), and looks at no entry it does not
// work on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "e2e/e2e_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

class FolderLookups : public ::testing::Test {
 protected:
  FolderLookups() {
    workspace_.MakeFolder("a");
    for (int n = 1; n <= 300; ++n) workspace_.WriteFile("c/APP/F" + std::to_string(n) + ".TXT", "");
    workspace_.WriteFile("c/APP/UPDATE.EXE", RandomBytes(20000, 1));
    ZipWriter archive;
    archive.files = {{"README.TXT", "read me"}};
    workspace_.WriteFile("c/APP/NAME1.ZIP", archive.Build());
    environment_["UPDISK_DRIVES"] =
        "C=" + (workspace_.root() / "c").string() + ";A=" + (workspace_.root() / "a").string();
    environment_["UPDISK_STATE"] = (workspace_.root() / "state").string();
    // The leak check of a sanitizer build cannot run under a tracer.
    environment_["ASAN_OPTIONS"] = "detect_leaks=0";
  }

  // Each test traces commands that start in C:\APP.
  void SetUp() override {
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "needs strace, and ptrace allowed here";
    }
    ASSERT_EQ(RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", "CD \\APP"}, "", environment_,
                              workspace_.root())
                  .exitStatus,
              0);
  }

  // The lines of the traced program's calls of `calls`.
  std::vector<std::string> CallsOf(const std::string& calls, const std::string& program,
                                   const std::vector<std::string>& arguments) {
    const fs::path log = workspace_.root() / "calls.log";
    std::vector<std::string> traced = {"-f",
                                       "-qq",
                                       "-y",
                                       "-e",
                                       "trace=" + calls,
                                       "-o",
                                       log.string(),
                                       BuiltProgram(program).string()};
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    const ProgramRun run =
        RunBuiltProgram("/usr/bin/strace", traced, "", environment_, workspace_.root());
    EXPECT_EQ(run.exitStatus, 0) << program << "\n" << run.output << run.errorOutput;
    std::vector<std::string> made;
    std::istringstream lines(workspace_.ReadFile("calls.log"));
    for (std::string line; std::getline(lines, line);) made.push_back(line);
    fs::remove(log);
    return made;
  }

  // How many times the traced program read each host directory through,
  // by the directory's path.
  std::map<std::string, int> ReadingsOf(const std::string& program,
                                        const std::vector<std::string>& arguments) {
    std::map<std::string, int> readings;
    for (const std::string& line : CallsOf("getdents64", program, arguments)) {
      // A reading ends where getdents64 finds nothing more.
      if (line.find("getdents64(") == std::string::npos || !line.ends_with("= 0")) continue;
      const std::size_t from = line.find('<') + 1;
      ++readings[line.substr(from, line.find('>', from) - from)];
    }
    return readings;
  }

  Workspace workspace_;
  std::map<std::string, std::string> environment_;
};

TEST_F(FolderLookups, EachCommandReadsTheApplicationsFolderOnce) {
  const std::string app = fs::canonical(workspace_.root() / "c/APP").string();
  const std::string diskette = fs::canonical(workspace_.root() / "a").string();

  // UPDATE.EXE is found by its spelling; A: is read for the new name.
  auto copy = ReadingsOf("updisk-cmd", {"/C", "COPY UPDATE.EXE A:"});
  EXPECT_EQ(copy[app], 0);
  EXPECT_EQ(copy[diskette], 1);
  EXPECT_EQ(workspace_.ReadFile("a/UPDATE.EXE"), workspace_.ReadFile("c/APP/UPDATE.EXE"));

  auto converted = ReadingsOf("zip2exe", {"-j", "NAME1"});
  EXPECT_EQ(converted[app], 1);
  EXPECT_TRUE(workspace_.Exists("c/APP/NAME1.EXE"));

  auto renamed = ReadingsOf("updisk-cmd", {"/C", "REN NAME1.EXE UPD.EXE"});
  EXPECT_EQ(renamed[app], 1);
  EXPECT_TRUE(workspace_.Exists("c/APP/UPD.EXE"));

  // Found by its spelling and removed; the folder is read once for the
  // name's other host spellings (upd.exe, Upd.Exe), which go with it.
  auto removed = ReadingsOf("updisk-cmd", {"/C", "DEL UPD.EXE"});
  EXPECT_EQ(removed[app], 1);
  EXPECT_FALSE(workspace_.Exists("c/APP/UPD.EXE"));
}

// The entries beside those a command works on are read as names only:
// none of the 300 other files is looked at (fstatat, statx).
TEST_F(FolderLookups, ACommandLooksAtNoEntryItDoesNotWorkOn) {
  const std::vector<std::vector<std::string>> commands = {
      {"updisk-cmd", "/C", "COPY UPDATE.EXE A:"},
      {"zip2exe", "-j", "NAME1"},
      {"updisk-cmd", "/C", "REN NAME1.EXE UPD.EXE"},
      {"updisk-cmd", "/C", "DEL UPD.EXE"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.back());
    int others = 0;
    for (const std::string& line :
         CallsOf("newfstatat,fstatat64,statx,openat", command[0],
                 std::vector<std::string>(command.begin() + 1, command.end()))) {
      if (line.find("\"F") != std::string::npos && line.find(".TXT\"") != std::string::npos) {
        ++others;
      }
    }
    EXPECT_EQ(others, 0);
  }
  EXPECT_FALSE(workspace_.Exists("c/APP/UPD.EXE"));
  EXPECT_TRUE(workspace_.Exists("a/UPDATE.EXE"));
}

}  // namespace
}  // namespace updisk::testing
