// The program's side of running commands: COMSPEC gets exactly "/C" and the
// text, the state comes back from updisk-cmd, the host working directory
// follows the DOS current directory, and the length and start failures
// raise their errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "e2e/e2e_support.h"
#include "fakes/fake_console.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/run_time_error.h"
#include "runtime/services.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

// Puts back the environment variables and the working directory a test
// changes in this process.
class ProcessGuard {
 public:
  ProcessGuard() : cwd_(fs::current_path()) {
    for (const char* name : {"COMSPEC", "UPDISK_DRIVES", "UPDISK_STATE"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ProcessGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::current_path(cwd_);
  }

 private:
  fs::path cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HostCommandRunnerTest : public ::testing::Test {
 protected:
  HostCommandRunnerTest() {
    workspace_.MakeFolder("c/APP");
    workspace_.MakeFolder("a");
    dos_.StartIn(workspace_.root());
  }

  static system::DriveTable Drives(const Workspace& workspace) {
    return system::DriveTable::FromMappings(
        {{'C', workspace.root() / "c"}, {'A', workspace.root() / "a"}});
  }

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

  ProcessGuard guard_;
  Workspace workspace_;
  system::DosSystem dos_{Drives(workspace_)};
  FakeConsole console_;
};

TEST_F(HostCommandRunnerTest, LoggingInterpreterGetsSlashCAndTheTextAsTwoArguments) {
  const fs::path log = workspace_.root() / "comspec.log";
  ::setenv("COMSPEC", WriteLoggingInterpreter(workspace_, log).c_str(), 1);
  const system::SharedState before = dos_.state();
  {
    runtime::HostCommandRunner runner(console_, dos_);
    // Blanks, quotes and shell characters reach the interpreter unchanged.
    const std::string text = "copy  \"a b\" $HOME;echo *  > x";
    EXPECT_EQ(runner.Run(text), 0);
    EXPECT_THAT(LoggedArguments(), ::testing::ElementsAre("/C", text));
  }
  EXPECT_EQ(console_.suspends_, 1);
  EXPECT_EQ(console_.resumes_, 1);
  EXPECT_EQ(dos_.state(), before);  // an interpreter that knows nothing of the state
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

  fs::remove(log);
  try {
    runtime::RunCommand(services, std::string(125, 'x'));
    FAIL() << "no error raised";
  } catch (const runtime::RuntimeError& error) {
    EXPECT_EQ(error.number(), 5);
  }
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(HostCommandRunnerTest, StateChangedByUpdiskCmdOutlivesItAndTheWorkingDirectoryFollows) {
  ::setenv("COMSPEC", BuiltProgram("updisk-cmd").c_str(), 1);
  runtime::HostCommandRunner runner(console_, dos_);

  EXPECT_EQ(runner.Run("CD \\APP"), 0);
  EXPECT_EQ(runner.Run("verify on"), 0);
  EXPECT_EQ(runner.Run("A:"), 0);
  EXPECT_EQ(dos_.currentDrive(), 'A');
  EXPECT_EQ(dos_.CurrentDirectory('C'), system::PathComponents{"APP"});
  EXPECT_TRUE(dos_.state().verify);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), workspace_.root() / "a"));

  // The next command starts with what the last one left.
  EXPECT_EQ(runner.Run("C:"), 0);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), workspace_.root() / "c/APP"));
  EXPECT_NE(runner.Run("Q:"), 0);  // the command's failure is its exit status
  EXPECT_EQ(dos_.currentDrive(), 'C');
}

TEST_F(HostCommandRunnerTest, TextHoldingANulByteIsNeverStartedCutShort) {
  const fs::path log = workspace_.root() / "comspec.log";
  ::setenv("COMSPEC", WriteLoggingInterpreter(workspace_, log).c_str(), 1);
  runtime::HostCommandRunner runner(console_, dos_);
  try {
    runner.Run(std::string("zip2exe -j NAME\0X1", 18));
    FAIL() << "no error raised";
  } catch (const runtime::RuntimeError& error) {
    EXPECT_EQ(error.number(), 5);
  }
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(HostCommandRunnerTest, StateFileLivesOnlyWhileItsCommandRuns) {
  ::unsetenv("UPDISK_STATE");
  const fs::path log = workspace_.root() / "comspec.log";
  workspace_.WriteFile("state-comspec.sh",
                       "#!/bin/sh\nprintf '%s\\n' \"$UPDISK_STATE\" >> '" + log.string() +
                           "'\ntest -s \"$UPDISK_STATE\" && echo holds-a-state >> '" +
                           log.string() + "'\nexit 0\n");
  fs::permissions(workspace_.root() / "state-comspec.sh", fs::perms::owner_all);
  ::setenv("COMSPEC", (workspace_.root() / "state-comspec.sh").c_str(), 1);
  runtime::HostCommandRunner runner(console_, dos_);
  EXPECT_EQ(std::getenv("UPDISK_STATE"), nullptr);
  EXPECT_EQ(runner.Run("C:"), 0);
  const std::vector<std::string> logged = LoggedArguments();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1], "holds-a-state");
  // Gone while the runner still lives, and the environment is as before.
  EXPECT_FALSE(fs::exists(logged[0]));
  EXPECT_EQ(std::getenv("UPDISK_STATE"), nullptr);
}

TEST_F(HostCommandRunnerTest, InterpreterThatCannotStartRaisesFive) {
  workspace_.WriteFile("not-executable", "#!/bin/sh\n");
  for (const std::string& comspec : {(workspace_.root() / "missing").string(),
                                     (workspace_.root() / "not-executable").string()}) {
    ::setenv("COMSPEC", comspec.c_str(), 1);
    runtime::HostCommandRunner runner(console_, dos_);
    try {
      runner.Run("dir");
      FAIL() << comspec;
    } catch (const runtime::RuntimeError& error) {
      EXPECT_EQ(error.number(), 5) << comspec;
    }
  }
  EXPECT_EQ(console_.suspends_, console_.resumes_);
}

TEST_F(HostCommandRunnerTest, DefaultInterpreterIsUpdiskCmdBesideTheProgram) {
  ::unsetenv("COMSPEC");
  runtime::SetDefaultCommandInterpreter();
  // The test program lives beside the built programs.
  EXPECT_EQ(fs::path(std::getenv("COMSPEC")), BuiltProgram("updisk-cmd"));

  // One set already stays, made absolute.
  fs::current_path(workspace_.root());
  ::setenv("COMSPEC", "./log-comspec.sh", 1);
  runtime::SetDefaultCommandInterpreter();
  EXPECT_EQ(fs::path(std::getenv("COMSPEC")), workspace_.root() / "./log-comspec.sh");
}

}  // namespace
}  // namespace updisk::testing
