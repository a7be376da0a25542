// A diskette with a bad sector where the new program goes: the production
// loop with the real COPY (the interpreter of updisk-cmd, in this process)
// onto a diskette image whose medium fails that sector. The copy reports
// the DOS error it met (never a verify error), the disk is named
// incomplete, the diskette keeps its old program whole, and the next
// diskette is made as usual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "commands/interpreter.h"
#include "e2e/e2e_support.h"
#include "fakes/bad_sector_medium.h"
#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "fakes/memory_drive.h"
#include "fat/format.h"
#include "fat/fsck_support.h"
#include "fat/image_drive.h"
#include "fat/image_file_support.h"
#include "fat/medium.h"
#include "fat/volume.h"
#include "production/disk_production.h"
#include "runtime/files.h"
#include "system/dos_system.h"

namespace updisk::production {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class NoExternals : public commands::ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

TEST(BadSector, TheCopyReportsItsErrorTheDiskIsIncompleteAndTheNextDiskGoesOn) {
  struct Case {
    const char* name;
    bool failWrite, failRead;
    const char* shown;
  };
  const Case cases[] = {
      {"a sector that cannot be written", true, false, "Write fault"},
      {"a sector that cannot be read back", false, true, "Read fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Workspace workspace;
    const fs::path image = workspace.root() / "A.IMG";
    std::uint64_t dataStart = 0;
    {
      auto medium = fat::CreateImageMedium(image, fat::kDefaultImageBytes);
      ASSERT_TRUE(medium.ok());
      ASSERT_TRUE(fat::FormatMedium(**medium).ok());
      auto volume = fat::FatVolume::Mount(**medium);
      ASSERT_TRUE(volume.ok());
      dataStart = (*volume)->layout().FirstDataSector();
      auto old = (*volume)->Create({"UPDATE.EXE"});
      ASSERT_TRUE(old.ok());
      ASSERT_TRUE((*old)->Write(0, "the old program").ok());
      ASSERT_TRUE((*old)->Close().ok());
    }
    // The new program's clusters follow the old one's: its sixth sector is bad.
    bool bad = true;
    // Taken away however the case ends: the tests share one process.
    struct WrapperGuard {
      ~WrapperGuard() { fat::SetMediumWrapper({}); }
    } guard;
    fat::SetMediumWrapper([&](std::unique_ptr<fat::Medium> medium) -> std::unique_ptr<fat::Medium> {
      if (!bad) return medium;
      return std::make_unique<testing::BadSectorMedium>(std::move(medium), dataStart + 6,
                                                        c.failWrite, c.failRead);
    });

    auto source = std::make_unique<testing::MemoryDrive>();
    testing::MemoryDrive& c_ = *source;
    c_.AddFile("U.BAT", "@echo off\r\n");
    c_.AddDirectory("APP");
    system::DriveTable drives;
    drives.Add('C', std::move(source));
    drives.Add('A', std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile));
    system::DosSystem dos(std::move(drives));
    ASSERT_TRUE(dos.ChangeDrive('C').ok());
    ASSERT_TRUE(dos.ChangeDirectory("\\APP").ok());
    runtime::Files files(dos);
    testing::FakeConsole console({"", "L", "", "L"});
    testing::FakeCommandRunner commands;
    std::ostringstream said;
    NoExternals externals;
    std::string oldAfterDisk1;
    commands::Interpreter interpreter(dos, said, externals, [] { return std::nullopt; });
    commands.onCommand = [&](const std::string& text) {
      if (text.starts_with("zip2exe -j ")) {
        const std::string name = text.substr(11);
        if (name == "NAME2") {
          // Disk 1 failed: the diskette kept its old program whole. The
          // operator's next diskette has no bad sector.
          oldAfterDisk1 = testing::FileOnImage(image, "UPDATE.EXE");
          bad = false;
        }
        c_.AddFile("APP\\" + name + ".EXE", testing::RandomBytes(20000, name.back()));
        return 0;
      }
      return interpreter.Execute(text);
    };
    runtime::Services services{console, dos, files, commands};
    records::RememberedAnswers answers{"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};
    std::string answerText;
    std::vector<std::string> incomplete;
    ProduceDisks(services, answers, answerText, incomplete);

    EXPECT_THAT(said.str(), HasSubstr(std::string(c.shown) + "\r\n        0 file(s) copied"));
    EXPECT_THAT(said.str(), ::testing::Not(HasSubstr("Verify error")));
    EXPECT_THAT(console.output(), HasSubstr("Command failed: copy update.exe A:"));
    EXPECT_EQ(incomplete, std::vector<std::string>{"Disk #1 of set #1 is not complete"});
    EXPECT_EQ(oldAfterDisk1, "the old program");
    // Disk 2 went onto the same image, now without its bad sector (the
    // operator's next diskette), over what disk 1 left: the old program.
    EXPECT_TRUE(testing::FileOnImage(image, "UPDATE.EXE") == testing::RandomBytes(20000, '2'));
    EXPECT_TRUE(testing::FsckProblems(image, true, workspace.root()).empty());
  }
}

}  // namespace
}  // namespace updisk::production
