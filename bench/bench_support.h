// What the benchmarks share: a console that shows nothing, and the program's
// services over folder drives in a temporary workspace.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "e2e/e2e_support.h"
#include "fakes/fake_command_runner.h"
#include "host/folder_drive.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/services.h"
#include "runtime/stream_console.h"
#include "system/dos_system.h"

namespace updisk::bench {

// Keeps the cursor column, as the listing's line breaks depend on it, and
// throws the bytes away.
class NullConsole : public runtime::Console {
 public:
  void SetColours(int, int) override {}
  void ClearScreen() override { column_ = 0; }
  void Write(std::string_view bytes) override {
    for (unsigned char c : bytes) column_ = runtime::AdvanceColumn(column_, c);
  }
  void WriteLineEnd() override { column_ = 0; }
  int Column() const override { return column_; }
  std::string ReadLine() override { return {}; }
  bool IsInteractive() const override { return false; }
  void WaitForKey() override {}
  void SuspendForCommand() override {}
  void ResumeAfterCommand() override {}

 private:
  int column_ = 0;
};

// Drive C: and the diskette drive A:, each a folder of one workspace, with
// C: current.
struct Rig {
  Rig()
      : source(workspace.MakeFolder("c")),
        diskette(workspace.MakeFolder("a")),
        dos(MakeTable(source, diskette)),
        files(dos),
        services{console, dos, files, commands} {
    (void)dos.ChangeDrive('C');
  }

  static system::DriveTable MakeTable(const std::filesystem::path& c,
                                      const std::filesystem::path& a) {
    system::DriveTable table;
    table.Add('C', std::make_unique<host::FolderDrive>(c), c);
    table.Add('A', std::make_unique<host::FolderDrive>(a), a);
    return table;
  }

  // Empty files F0001.DAT, F0002.DAT, ... on the diskette.
  void FillDiskette(int count) const {
    for (int i = 1; i <= count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.DAT", i);
      workspace.WriteFile(std::filesystem::path("a") / name, "");
    }
  }

  testing::Workspace workspace;
  std::filesystem::path source;
  std::filesystem::path diskette;
  system::DosSystem dos;
  runtime::Files files;
  NullConsole console;
  testing::FakeCommandRunner commands;
  runtime::Services services;
};

}  // namespace updisk::bench
