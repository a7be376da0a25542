// DEL *.* asks the operator before it deletes, in the middle of a command
// that holds the diskette: a diskette changed at the question is read
// afresh, never written with what the command read of the one before.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "commands/interpreter.h"
#include "e2e/e2e_support.h"
#include "fat/fsck_support.h"
#include "fat/image_drive.h"

namespace updisk::commands {
namespace {

namespace fs = std::filesystem;
using system::DosDrive;
using system::OpenMode;

class NoExternals : public ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

// A formatted 1.44M image holding the files given, in that order.
void MakeImage(const fs::path& image,
               const std::vector<std::pair<std::string, std::string>>& files) {
  DosDrive drive(std::make_unique<system::ImageDrive>(image, system::ImageDrive::Kind::kImageFile));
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

TEST(DelQuestion, ADisketteChangedAtTheQuestionIsReadAfresh) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "A.IMG";
  const fs::path other = workspace.root() / "OTHER.IMG";
  MakeImage(image, {{"A.TXT", std::string(3000, 'a')}, {"B.TXT", std::string(3000, 'b')}});
  MakeImage(other, {{"KEEP.TXT", "kept"}, {"A.TXT", "new a"}, {"X.TXT", std::string(5000, 'x')}});

  system::DriveTable drives;
  drives.Add('A',
             std::make_unique<system::ImageDrive>(image, system::ImageDrive::Kind::kImageFile));
  system::DosSystem dos(std::move(drives));
  std::ostringstream out;
  NoExternals externals;
  bool asked = false;
  Interpreter interpreter(dos, out, externals, [&]() -> std::optional<std::string> {
    asked = true;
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

}  // namespace
}  // namespace updisk::commands
