// The drive folder's jail while someone else swaps things in it: a thread
// exchanges the folder A:\SUB with a link SUBX that leads out of the drive
// (renameat2 RENAME_EXCHANGE) as fast as it can, while the commands work in
// A:\SUB. Whatever moment a swap hits, nothing outside the drive's folder
// may be created, changed or deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "commands/interpreter.h"
#include "e2e/e2e_support.h"
#include "host/folder_drive.h"
#include "runtime/program_launcher.h"

namespace updisk::commands {
namespace {

namespace fs = std::filesystem;

constexpr int kTries = 200;

class NoExternals : public ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

class JailRace : public ::testing::Test {
 protected:
  JailRace() {
    workspace_.WriteFile("a/APP/NAME1.ZIP", "archive");
    workspace_.MakeFolder("a/SUB");
    workspace_.WriteFile("outside/VICTIM.TXT", "victim");
    workspace_.WriteFile("outside/KEEP.TXT", "keep");
    fs::create_directory_symlink(workspace_.root() / "outside", workspace_.root() / "a/SUBX");
    // The real folder, wherever the swaps have put its name.
    sub_ = ::open((workspace_.root() / "a/SUB").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    system::DriveTable drives;
    drives.Add('A', std::make_unique<host::FolderDrive>(workspace_.root() / "a"));
    dos_ = std::make_unique<system::DosSystem>(std::move(drives));
    original_ = Outside();
  }
  ~JailRace() override {
    Stop();
    ::close(sub_);
  }

  void Start() {
    const fs::path sub = workspace_.root() / "a/SUB", link = workspace_.root() / "a/SUBX";
    swapper_ = std::thread([this, sub, link] {
      while (!stop_) ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
  }
  void Stop() {
    stop_ = true;
    if (swapper_.joinable()) swapper_.join();
  }

  // Puts VICTIM.TXT into the real A:\SUB.
  void PlantVictim() {
    const int fd = ::openat(sub_, "VICTIM.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }

  int Run(const std::string& command) {
    std::ostringstream out;
    Interpreter interpreter(*dos_, out, externals_, [] { return std::string("Y"); });
    return interpreter.Execute(command);
  }

  std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(workspace_.root() / "outside")) {
      files[entry.path().filename()] = workspace_.ReadFile("outside" / entry.path().filename());
    }
    return files;
  }

  // How many files outside were made, changed or deleted since the last
  // call; the outside folder is put back as it was.
  int CountAndRepairOutside() {
    const auto now = Outside();
    int touched = 0;
    for (const auto& [name, bytes] : now) {
      if (!original_.contains(name)) {
        fs::remove(workspace_.root() / "outside" / name);
        ++touched;
      }
    }
    for (const auto& [name, bytes] : original_) {
      auto found = now.find(name);
      if (found == now.end() || found->second != bytes) {
        workspace_.WriteFile("outside/" + name, bytes);
        ++touched;
      }
    }
    return touched;
  }

  updisk::testing::Workspace workspace_;
  int sub_ = -1;
  std::unique_ptr<system::DosSystem> dos_;
  std::map<std::string, std::string> original_;
  NoExternals externals_;
  std::atomic<bool> stop_{false};
  std::thread swapper_;
};

TEST_F(JailRace, NothingOutsideTheDriveIsTouched) {
  std::map<std::string, int> touched;
  Start();
  for (int i = 0; i < kTries; ++i) {
    Run("COPY A:\\APP\\NAME1.ZIP A:\\SUB\\X" + std::to_string(i) + ".TXT");
    touched["COPY"] += CountAndRepairOutside();
    PlantVictim();
    Run("DEL A:\\SUB\\VICTIM.TXT");
    touched["DEL"] += CountAndRepairOutside();
    PlantVictim();
    Run("REN A:\\SUB\\VICTIM.TXT MOVED.TXT");
    touched["REN"] += CountAndRepairOutside();
    Run("DEL A:\\SUB\\MOVED.TXT");
    touched["DEL"] += CountAndRepairOutside();
  }
  Stop();
  EXPECT_EQ(touched, (std::map<std::string, int>{{"COPY", 0}, {"DEL", 0}, {"REN", 0}}));
}

// A program started while the DOS current directory is A:\SUB starts in
// the real folder or not at all, never where the link leads. Where no
// folder is found it starts in this process's own, a folder of its own here.
TEST_F(JailRace, ProgramsStartOnlyInsideTheDrive) {
  const updisk::testing::ProcessGuard guard({});
  fs::current_path(workspace_.MakeFolder("elsewhere"));
  runtime::ProgramLauncher launcher(dos_->drives(), workspace_.root());
  ASSERT_TRUE(dos_->ChangeDirectory("A:\\SUB").ok());
  int outside = 0;
  Start();
  for (int i = 0; i < kTries; ++i) {
    (void)launcher.Run(*dos_, "/bin/sh", {"sh", "-c", ": > MARK"});
    outside += CountAndRepairOutside();
    ::unlinkat(sub_, "MARK", 0);
  }
  Stop();
  EXPECT_EQ(outside, 0);
}

TEST_F(JailRace, FormatRemovesNothingOutside) {
  int touched = 0;
  Start();
  for (int i = 0; i < kTries; ++i) {
    // The format before took both away; the swaps go on meanwhile, so the
    // folder is filled without following what its name may lead to now.
    const fs::path sub = workspace_.root() / "a/SUB";
    ::mkdir(sub.c_str(), 0755);
    const int fd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ::mkdirat(fd, "DEEP", 0755);
      ::close(fd);
    }
    std::error_code ignored;
    fs::create_directory_symlink(workspace_.root() / "outside", workspace_.root() / "a/SUBX",
                                 ignored);
    (void)dos_->drives().Find('A')->Format();
    touched += CountAndRepairOutside();
  }
  Stop();
  EXPECT_EQ(touched, 0);
}

}  // namespace
}  // namespace updisk::commands
