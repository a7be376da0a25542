// A device drive the user may not open: every program keeps the DOS text of
// an unreadable diskette and then names the device, its group and where the
// README tells how to get access, on standard error, once a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kReadmeSection =
    " (see README, \"A USB floppy drive for a user who is not root\")";

// A node of loop device 0 owned by root:root in a folder every user may
// enter, and a C: folder every user may write; the programs run as nobody.
class RefusedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: mknod makes the device node";
    if (::access(kSetpriv, X_OK) != 0)
      GTEST_SKIP() << "needs setpriv (util-linux) to run as nobody";
    for (fs::path folder = workspace_.root().parent_path(); folder != folder.parent_path();
         folder = folder.parent_path()) {
      if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none)
        GTEST_SKIP() << "needs a temporary folder every user may enter; " << folder
                     << " is closed to others";
    }
    fs::permissions(workspace_.root(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    fs::permissions(workspace_.MakeFolder("c/APP"), fs::perms::all);
    fs::permissions(workspace_.root() / "c", fs::perms::all);
    workspace_.WriteFile("c/UPDATE.REM", "\"C:\",\"A:\",\"\\APP\",3.3,\"NAME\",\"Y\",1,1,1\r\n");
    fs::permissions(workspace_.root() / "c/UPDATE.REM", fs::perms::all);
    WriteDiskArchives(workspace_, "c/APP", "NAME", 1, 1);
    fs::permissions(workspace_.root() / "c/APP/NAME1.ZIP", fs::perms::all);
    ASSERT_EQ(::mknod(device_.c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0);
  }

  // Runs `program` as nobody (no groups) with A: and B: on the device.
  ProgramRun RunAsNobody(const std::string& program, std::vector<std::string> arguments,
                         const std::string& input) {
    arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         BuiltProgram(program).string()});
    return RunBuiltProgram(kSetpriv, arguments, input, Drives(), workspace_.root() / "c");
  }
  std::map<std::string, std::string> Drives() const {
    return {{"UPDISK_DRIVES", "C=" + (workspace_.root() / "c").string() + ";A=" + device_.string() +
                                  ";B=" + device_.string()}};
  }
  std::string Note(const std::string& program, const std::string& who) const {
    return program + ": " + device_.string() + ": permission denied; " + who + " may open it" +
           kReadmeSection + "\n";
  }

  Workspace workspace_;
  fs::path device_ = workspace_.root() / "fd0";
};

struct ProgramCase {
  std::string program;
  std::vector<std::string> arguments;
  std::string input;
  std::string dosText;  // what it shows of the unreadable diskette, on either stream
};

// Two commands and two letters on the one device give one line a run.
const ProgramCase kPrograms[] = {
    {"updisk-cmd",
     {},
     "DIR A:\r\nDIR B:\r\nEXIT\r\n",
     "C:\\>Read fault\r\n\r\nC:\\>Read fault\r\n\r\nC:\\>"},
    {"updisk-cmd", {"/C", "COPY UPDATE.REM A:"}, "", "Read fault"},
    {"format", {"A:", "/Q"}, "\n", "Read fault\r\nFormat not done"},
    {"zip2exe", {"A:NAME"}, "", "NAME.ZIP: Read fault"},
    {"updisk",
     {},
     "\n\n\n3.3\nNAME\n\n1\n\n\n\nA\n",
     "copy.\r\nDevice I/O error\r\n[K]/ill, L/eave alone"},
};

TEST_F(RefusedDevice, EachProgramKeepsTheDosTextAndNamesTheDeviceOnce) {
  // As a USB floppy drive's /dev/sdb is root:disk; group 0 is named root
  // everywhere.
  ASSERT_EQ(::chmod(device_.c_str(), 0660), 0);
  for (const ProgramCase& test : kPrograms) {
    SCOPED_TRACE(test.program + " " + (test.arguments.empty() ? "" : test.arguments[0]));
    const ProgramRun run = RunAsNobody(test.program, test.arguments, test.input);
    EXPECT_THAT(run.output + run.errorOutput, HasSubstr(test.dosText));
    EXPECT_THAT(run.output, Not(HasSubstr("permission")));
    const std::string note = Note(test.program, "members of group root");
    ASSERT_GE(run.errorOutput.size(), note.size()) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.substr(run.errorOutput.size() - note.size()), note);
    EXPECT_EQ(run.errorOutput.find(device_.string() + ": permission"),
              run.errorOutput.rfind(device_.string() + ": permission"))
        << "one note a run: " << run.errorOutput;
  }
}

TEST_F(RefusedDevice, AnOwnerOnlyDeviceNamesItsOwnerAndRootGetsNoNote) {
  const ProgramRun refused = RunAsNobody("updisk-cmd", {"/C", "DIR A:"}, "");
  EXPECT_EQ(refused.output, "Read fault\r\n");
  EXPECT_EQ(refused.errorOutput, Note("updisk-cmd", "only its owner root"));
  // Root opens the node; whatever the loop device holds, nobody refused it.
  const ProgramRun asRoot = RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", "DIR A:"}, "",
                                            Drives(), workspace_.root() / "c");
  EXPECT_THAT(asRoot.errorOutput, Not(HasSubstr("permission")));
}

}  // namespace
}  // namespace updisk::testing
