// What the programs flush, seen through strace: each file that must last
// once a step of the order of writes (its data before its name, its name
// before the command ends), and zip2exe's program, which the run renames,
// copies and deletes within the same disk, no more than zip flushes its own
// archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "e2e/e2e_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

struct FlushCase {
  const char* what;
  const char* program;
  std::vector<std::string> arguments;
  bool imageDiskette;                   // A: a formatted 1.44M image, else a folder
  std::vector<std::string> flushCalls;  // fdatasync, fsync and renames, in order, without names
};

class Flushes : public ::testing::TestWithParam<FlushCase> {
 protected:
  Flushes() {
    workspace_.MakeFolder("a");
    workspace_.WriteFile("c/APP/UPDATE.EXE", RandomBytes(300000, 3));
    ZipWriter archive;
    archive.files = {{"README.TXT", "read me"}};
    workspace_.WriteFile("c/APP/NAME1.ZIP", archive.Build());
    environment_["UPDISK_STATE"] = (workspace_.root() / "state").string();
    environment_["ASAN_OPTIONS"] = "detect_leaks=0";  // no leak check under a tracer
  }

  Workspace workspace_;
  std::map<std::string, std::string> environment_;
};

TEST_P(Flushes, EachFileThatMustLastIsFlushedOnceAStep) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs strace, and ptrace allowed here";
  }
  const FlushCase& c = GetParam();
  fs::path diskette = workspace_.root() / "a";
  if (c.imageDiskette) {
    diskette = workspace_.root() / "A.IMG";
    ASSERT_EQ(RunFatPeer("mformat", {"-C", "-f", "1440", "-i", diskette.string(), "::"},
                         workspace_.root())
                  .exitStatus,
              0)
        << "needs mtools";
  }
  environment_["UPDISK_DRIVES"] =
      "C=" + (workspace_.root() / "c").string() + ";A=" + diskette.string();
  ASSERT_EQ(RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", "CD \\APP"}, "", environment_,
                            workspace_.root())
                .exitStatus,
            0);
  const fs::path log = workspace_.root() / "calls.log";
  std::vector<std::string> traced = {"-f",
                                     "-qq",
                                     "-e",
                                     "trace=fdatasync,fsync,rename,renameat,renameat2",
                                     "-o",
                                     log.string(),
                                     BuiltProgram(c.program).string()};
  traced.insert(traced.end(), c.arguments.begin(), c.arguments.end());
  const ProgramRun run =
      RunBuiltProgram("/usr/bin/strace", traced, "", environment_, workspace_.root());
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  std::vector<std::string> calls;
  std::istringstream lines(workspace_.ReadFile("calls.log"));
  for (std::string line; std::getline(lines, line);) {
    // The call's name, without the process id.
    const std::size_t from = line.find_first_not_of(" 0123456789");
    std::string name = line.substr(from, line.find('(', from) - from);
    if (name.starts_with("rename")) name = "rename";
    calls.push_back(name);
  }
  EXPECT_EQ(calls, c.flushCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Flushes,
    ::testing::Values(
        // The data once, before the read-back, which the commit needs no
        // second time; the folder once, after the rename.
        FlushCase{"CopyVerifiedOntoAFolder",
                  "updisk-cmd",
                  {"/C", "COPY /V UPDATE.EXE A:"},
                  false,
                  {"fdatasync", "rename", "fsync"}},
        FlushCase{"CopyOntoAFolder",
                  "updisk-cmd",
                  {"/C", "COPY UPDATE.EXE A:"},
                  false,
                  {"fdatasync", "rename", "fsync"}},
        // A new file on an image: its data with its chain, then its entry.
        FlushCase{"CopyOntoAnImage",
                  "updisk-cmd",
                  {"/C", "COPY UPDATE.EXE A:"},
                  true,
                  {"fdatasync", "fdatasync"}},
        // With verification the data is flushed for the read-back, then
        // the chain, then the entry.
        FlushCase{"CopyVerifiedOntoAnImage",
                  "updisk-cmd",
                  {"/C", "COPY /V UPDATE.EXE A:"},
                  true,
                  {"fdatasync", "fdatasync", "fdatasync"}},
        FlushCase{"Zip2exeInAFolder", "zip2exe", {"-j", "NAME1"}, false, {"rename"}}),
    [](const ::testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace updisk::testing
