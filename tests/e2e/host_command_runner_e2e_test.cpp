// The program's side of running commands: COMSPEC gets exactly "/C" and the
// text, the state comes back from updisk-cmd, the host working directory
// follows the DOS current directory, and the length and start failures
// raise their errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/e2e_support.h"
#include "fakes/error_of.h"
#include "fakes/fake_console.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/services.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

// Puts small shell scripts in the place of the command interpreter, runs commands through a
// HostCommandRunner and reads back what the scripts noted in comspec.log. COMSPEC is set before
// the runner is made. The log shows both what was passed and whether anything started, since a
// command refused beforehand leaves no log. The runner works on the fixture's dos_ and console_,
// so their state after a run shows what came back.
class HostCommandRunnerTest : public ::testing::Test {
 protected:
  HostCommandRunnerTest() {
    workspace_.MakeFolder("c/APP");
    workspace_.MakeFolder("a");
    dos_.StartIn(workspace_.root());
  }

  // Static, with the workspace passed in, because the initializer of dos_ calls it while the
  // fixture is still being built.
  static system::DriveTable Drives(const Workspace& workspace) {
    return system::DriveTable::FromMappings(
        {{'C', workspace.root() / "c"}, {'A', workspace.root() / "a"}});
  }

  // Only a newline ends an entry, so blanks inside an argument stay, and text after the last
  // newline is dropped.
  std::vector<std::string> LoggedArguments() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : workspace_.ReadFile("comspec.log")) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  // Names the variables that the tests set or unset. As the first member it is destroyed last,
  // after the workspace and dos_.
  ProcessGuard guard_{{"COMSPEC", "UPDISK_DRIVES", "UPDISK_STATE", "TMPDIR"}};
  Workspace workspace_;
  // Must stay below workspace_, whose root the drive table is built from.
  system::DosSystem dos_{Drives(workspace_)};
  FakeConsole console_;
};

TEST_F(HostCommandRunnerTest, LoggingInterpreterGetsSlashCAndTheTextAsTwoArguments) {
  const fs::path log = workspace_.root() / "comspec.log";
  ::setenv("COMSPEC", WriteLoggingInterpreter(workspace_, log).c_str(), 1);
  // A copy, so that the run cannot change what the state is compared with afterwards.
  const host::SharedState before = dos_.state();
  {
    // The inner block ends the runner's life before the console's counts are checked.
    runtime::HostCommandRunner runner(console_, dos_);
    // Blanks, quotes and shell characters reach the interpreter unchanged.
    const std::string text = "copy  \"a b\" $HOME;echo *  > x";
    EXPECT_EQ(runner.Run(text), 0);
    EXPECT_THAT(LoggedArguments(), ::testing::ElementsAre("/C", text));
  }
  EXPECT_EQ(console_.suspends_, 1);
  EXPECT_EQ(console_.resumes_, 1);
  EXPECT_EQ(dos_.state(), before);  // an interpreter that knows nothing of the state
  // A shell acting on the "> x" in the text from the root of C: would have made this file.
  EXPECT_FALSE(fs::exists(workspace_.root() / "c/x"));
}

TEST_F(HostCommandRunnerTest, CommandOf124CharactersRunsAnd125RaisesFiveWithoutStarting) {
  const fs::path log = workspace_.root() / "comspec.log";
  ::setenv("COMSPEC", WriteLoggingInterpreter(workspace_, log).c_str(), 1);
  runtime::HostCommandRunner runner(console_, dos_);
  runtime::Files files(dos_);
  runtime::Services services{console_, dos_, files, runner};

  const std::string longest(124, 'x');
  runtime::RunCommand(services, longest);
  EXPECT_THAT(LoggedArguments(), ::testing::ElementsAre("/C", longest));

  // With the log of the first command gone, a log found below could only come from the refused
  // one.
  fs::remove(log);
  EXPECT_EQ(ErrorOf([&] { runtime::RunCommand(services, std::string(125, 'x')); }), 5);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(HostCommandRunnerTest, StateChangedByUpdiskCmdOutlivesItAndTheWorkingDirectoryFollows) {
  // updisk-cmd, started from a script that notes the folder it starts in.
  const fs::path log = workspace_.root() / "comspec.log";
  // The script notes its folder, then exec puts updisk-cmd in its place, so the exit status the
  // runner sees is updisk-cmd's own. "$@" hands on the arguments unsplit.
  workspace_.WriteFile("cmd.sh", "#!/bin/sh\npwd >> '" + log.string() + "'\nexec '" +
                                     BuiltProgram("updisk-cmd").string() + "' \"$@\"\n");
  fs::permissions(workspace_.root() / "cmd.sh", fs::perms::owner_all);
  ::setenv("COMSPEC", (workspace_.root() / "cmd.sh").c_str(), 1);
  const fs::path ownFolder = fs::current_path();
  runtime::HostCommandRunner runner(console_, dos_);

  EXPECT_EQ(runner.Run("CD \\APP"), 0);
  EXPECT_EQ(runner.Run("verify on"), 0);
  EXPECT_EQ(runner.Run("A:"), 0);
  EXPECT_EQ(dos_.currentDrive(), 'A');
  EXPECT_EQ(dos_.CurrentDirectory('C'), dos::PathComponents{"APP"});
  EXPECT_TRUE(dos_.state().verify);

  // The next command starts with what the last one left, in its folder.
  EXPECT_EQ(runner.Run("C:"), 0);
  EXPECT_NE(runner.Run("Q:"), 0);  // the command's failure is its exit status
  EXPECT_EQ(dos_.currentDrive(), 'C');
  // One line for each of the five commands: CD, verify, A:, C: and Q:. Entry 3 is where "C:"
  // started, still in A:'s folder, and entry 4 is where "Q:" started, back in C:\APP. They are
  // compared with equivalent because pwd may spell the same folder differently.
  const auto started = LoggedArguments();
  ASSERT_EQ(started.size(), 5u);
  EXPECT_TRUE(fs::equivalent(started[3], workspace_.root() / "a"));
  EXPECT_TRUE(fs::equivalent(started[4], workspace_.root() / "c/APP"));
  // This process stays where it was.
  EXPECT_EQ(fs::current_path(), ownFolder);
}

TEST_F(HostCommandRunnerTest, TextHoldingANulByteIsNeverStartedCutShort) {
  const fs::path log = workspace_.root() / "comspec.log";
  ::setenv("COMSPEC", WriteLoggingInterpreter(workspace_, log).c_str(), 1);
  runtime::HostCommandRunner runner(console_, dos_);
  // The length of 18 is given because a string made from the bare literal would end at the NUL,
  // after "zip2exe -j NAME", and the test would check nothing.
  EXPECT_EQ(ErrorOf([&] { runner.Run(std::string("zip2exe -j NAME\0X1", 18)); }), 5);
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(HostCommandRunnerTest, StateReachesTheCommandInNoFileAndTheEnvironmentStaysAsItWas) {
  ::unsetenv("UPDISK_STATE");
  ::setenv("UPDISK_DRIVES", "C=elsewhere", 1);
  const fs::path tmp = workspace_.MakeFolder("tmp");
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path log = workspace_.root() / "comspec.log";
  // The first line is logged only if the file named by UPDISK_STATE can be read and holds "drive
  // C". The second shows the drives as the child process sees them.
  workspace_.WriteFile(
      "state-comspec.sh",
      "#!/bin/sh\ngrep -q '^drive C$' \"$UPDISK_STATE\" && echo holds-a-state >> '" + log.string() +
          "'\nprintf '%s\\n' \"$UPDISK_DRIVES\" >> '" + log.string() + "'\nexit 0\n");
  fs::permissions(workspace_.root() / "state-comspec.sh", fs::perms::owner_all);
  ::setenv("COMSPEC", (workspace_.root() / "state-comspec.sh").c_str(), 1);
  {
    runtime::HostCommandRunner runner(console_, dos_);
    EXPECT_EQ(runner.Run("C:"), 0);
    // The runner's settings are for the child alone: here the one variable is still unset and the
    // other still has its old value.
    EXPECT_EQ(std::getenv("UPDISK_STATE"), nullptr);
    EXPECT_STREQ(std::getenv("UPDISK_DRIVES"), "C=elsewhere");
  }
  // The drives come from the table of dos_, in order of letter, and not from the "C=elsewhere" of
  // this process.
  EXPECT_THAT(
      LoggedArguments(),
      ::testing::ElementsAre("holds-a-state", "A=" + (workspace_.root() / "a").string() +
                                                  ";C=" + (workspace_.root() / "c").string()));
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(HostCommandRunnerTest, InterpreterThatCannotStartRaisesFive) {
  // Gets no permissions call, unlike the scripts above, so the file exists but cannot be executed.
  workspace_.WriteFile("not-executable", "#!/bin/sh\n");
  for (const std::string& comspec : {(workspace_.root() / "missing").string(),
                                     (workspace_.root() / "not-executable").string()}) {
    ::setenv("COMSPEC", comspec.c_str(), 1);
    runtime::HostCommandRunner runner(console_, dos_);
    EXPECT_EQ(ErrorOf([&] { runner.Run("dir"); }), 5) << comspec;
  }
  // Holds after both failed starts: a console suspended for a command that never ran must be
  // resumed too.
  EXPECT_EQ(console_.suspends_, console_.resumes_);
}

TEST_F(HostCommandRunnerTest, DefaultInterpreterIsUpdiskCmdBesideTheProgram) {
  ::unsetenv("COMSPEC");
  // The test program lives beside the built programs.
  EXPECT_EQ(runtime::CommandInterpreter(), BuiltProgram("updisk-cmd"));

  // One set already stays, made absolute.
  fs::current_path(workspace_.root());
  ::setenv("COMSPEC", "./log-comspec.sh", 1);
  // The "./" stays in the expected path: the current folder is put in front and nothing is
  // normalized.
  EXPECT_EQ(runtime::CommandInterpreter(), workspace_.root() / "./log-comspec.sh");
  EXPECT_STREQ(std::getenv("COMSPEC"), "./log-comspec.sh");  // this process's own stays
}

}  // namespace
}  // namespace updisk::testing
