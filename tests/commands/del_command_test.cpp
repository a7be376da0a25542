// DEL on a diskette: the files go in one pass, saying what removing them
// one by one would; DEL *.* asks the operator before it deletes, in the
// middle of a command that holds the diskette, and a diskette changed at
// the question is read afresh, never written with what the command read of
// the one before.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "commands/interpreter.h"
#include "e2e/e2e_support.h"
#include "fakes/memory_drive.h"
#include "fat/floppy_model.h"
#include "fat/fsck_support.h"
#include "fat/image_drive.h"
#include "fat/medium.h"

namespace updisk::commands {
namespace {

namespace fs = std::filesystem;
using dos::DosDrive;
using dos::OpenMode;

class NoExternals : public ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

// A formatted 1.44M image holding the files given, in that order.
void MakeImage(const fs::path& image,
               const std::vector<std::pair<std::string, std::string>>& files) {
  DosDrive drive(std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile));
  ASSERT_TRUE(drive.Format().ok());
  for (const auto& [name, bytes] : files) {
    auto file = drive.Open({name}, OpenMode::kWrite);
    ASSERT_TRUE(file.ok() && (*file)->Write(bytes).ok() && (*file)->Close().ok()) << name;
  }
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

system::DriveTable ImageAsDriveA(const fs::path& image) {
  system::DriveTable drives;
  drives.Add('A', std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile));
  return drives;
}

TEST(DelQuestion, ADisketteChangedAtTheQuestionIsReadAfresh) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "A.IMG";
  const fs::path other = workspace.root() / "OTHER.IMG";
  MakeImage(image, {{"A.TXT", std::string(3000, 'a')}, {"B.TXT", std::string(3000, 'b')}});
  MakeImage(other, {{"KEEP.TXT", "kept"}, {"A.TXT", "new a"}, {"X.TXT", std::string(5000, 'x')}});

  system::DosSystem dos(ImageAsDriveA(image));
  std::ostringstream out;
  NoExternals externals;
  bool asked = false;
  Interpreter interpreter(dos, out, externals, [&]() -> std::optional<std::string> {
    asked = true;
    // Nothing holds the image while the operator is asked.
    EXPECT_TRUE(fat::OpenImageMedium(image).ok());
    // The operator puts the other diskette in: its bytes take the place
    // of the first one's in the same image file, as a drive's medium
    // changes under an open device.
    std::fstream medium(image, std::ios::binary | std::ios::in | std::ios::out);
    const std::string bytes = Bytes(other);
    medium.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return "y";
  });

  EXPECT_EQ(interpreter.Execute("DEL A:*.*"), 1);
  EXPECT_TRUE(asked);
  // The files listed before the question are deleted where the diskette
  // now in has them; the one it lacks is not found.
  EXPECT_EQ(out.str(),
            "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n"
            "File not found\r\n");
  EXPECT_EQ(testing::FsckProblems(image, false, workspace.root()), std::vector<std::string>{});
  DosDrive& drive = *dos.DriveFor('A').value();
  const auto entries = drive.List({});
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> names;
  for (const auto& entry : *entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"KEEP.TXT", "X.TXT"}));
  auto kept = drive.Open({"KEEP.TXT"}, OpenMode::kRead);
  ASSERT_TRUE(kept.ok());
  std::string bytes(16, '\0');
  bytes.resize((*kept)->Read(bytes).value());
  EXPECT_EQ(bytes, "kept");
}

// Four files of the root: one write of their directory sector and one of
// the FAT, each flushed once, after the question.
TEST(DelCommand, TheFilesGoInOnePass) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "A.IMG";
  MakeImage(image, {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}, {"D.TXT", "d"}});
  system::DosSystem dos(ImageAsDriveA(image));
  std::ostringstream out;
  NoExternals externals;
  Interpreter interpreter(dos, out, externals, [] { return std::string("Y"); });
  fat::FloppyModel model;
  fat::SetMediumWrapper(
      [&](std::unique_ptr<fat::Medium> inner) { return model.Wrap(std::move(inner)); });
  EXPECT_EQ(interpreter.Execute("DEL A:*.*"), 0);
  fat::SetMediumWrapper({});
  EXPECT_EQ(model.traffic().writeRequests, 2u);
  EXPECT_EQ(model.traffic().flushes, 2u);
  EXPECT_TRUE(dos.DriveFor('A').value()->List({})->empty());
  EXPECT_EQ(testing::FsckProblems(image, false, workspace.root()), std::vector<std::string>{});
}

// Read-only files and a file that fails to go are said in their place, and
// the others go.
TEST(DelCommand, WhatStaysIsSaidInOrder) {
  auto* diskette = new testing::MemoryDrive;
  for (const char* name : {"A.TXT", "R.TXT", "B.TXT", "F.TXT", "C.TXT"}) diskette->AddFile(name);
  diskette->SetReadOnly("R.TXT", true);
  diskette->FailRemove("F.TXT", dos::DosError::kWriteFault);
  system::DriveTable drives;
  drives.Add('A', std::unique_ptr<dos::Drive>(diskette));
  system::DosSystem dos(std::move(drives));
  std::ostringstream out;
  NoExternals externals;
  Interpreter interpreter(dos, out, externals, [] { return std::string("Y"); });
  EXPECT_EQ(interpreter.Execute("DEL A:*.*"), 1);
  const std::string accessDenied(dos::DosErrorMessage(dos::DosError::kAccessDenied));
  const std::string writeFault(dos::DosErrorMessage(dos::DosError::kWriteFault));
  EXPECT_EQ(out.str(), "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n" +
                           accessDenied + "\r\n" + writeFault + "\r\n");
  EXPECT_EQ(diskette->Names(), (std::vector<std::string>{"R.TXT", "F.TXT"}));
}

}  // namespace
}  // namespace updisk::commands
