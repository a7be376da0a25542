// Hidden and system files as the commands meet them, the same on every kind
// of drive that has them (a folder drive shows no file as hidden or
// system): DEL, REN and COPY's source search skip them, TYPE opens them by
// name, and nothing is written over them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "commands/interpreter.h"
#include "e2e/e2e_support.h"
#include "fakes/memory_drive.h"
#include "fat/entry.h"
#include "fat/image_drive.h"
#include "fat/layout.h"

namespace updisk::commands {
namespace {

namespace fs = std::filesystem;
using dos::DosDrive;
using dos::OpenMode;
using dos::PathComponents;

// Knows no program: nullopt tells the interpreter that the name is not an external command.
class NoExternals : public ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

// Sets attribute bits of an entry in the root directory of an image file.
void MarkOnImage(const fs::path& image, const std::string& name, std::uint8_t attributes) {
  // Opening for both reading and writing keeps the old bytes; opening for output alone would empty
  // the image.
  std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  // The boot sector tells where the root directory lies; the second argument is the image's size
  // in sectors of 512 bytes.
  const auto layout = fat::ParseBootSector(bytes, bytes.size() / 512);
  ASSERT_TRUE(layout.ok());
  const auto encoded = *fat::EncodeName(name);
  // Walks the root directory entry by entry until one starts with a zero byte, which marks the end
  // of the used entries. With the root at sector 19 and 512 bytes per sector, for example, the
  // walk would start at byte 9728.
  for (std::size_t at = std::size_t{layout->FirstRootSector()} * layout->bytesPerSector;
       bytes[at] != 0; at += fat::kEntryBytes) {
    if (std::equal(encoded.begin(), encoded.end(), bytes.begin() + static_cast<long>(at))) {
      // A FAT entry starts with the 11 bytes of the padded name, and the attribute byte follows at
      // offset 11. The new bits are joined to the old ones, so a mark set earlier stays.
      file.seekp(static_cast<std::streamoff>(at + 11));
      file.put(static_cast<char>(bytes[at + 11] | attributes));
      return;
    }
  }
  FAIL() << name << " is not on the image";
}

// The two drives that every test of the suite runs on: one kept in memory, the other a FAT image
// file.
enum class Kind { kMemory, kImage };

// A: holds O.TXT (ordinary), H.TXT (hidden) and S.TXT (system), each
// holding its word; C: holds N.TXT.
class HiddenFilesTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Makes the drives afresh.
  void Build() {
    // The interpreter refers to the DosSystem, so it goes first. Dropping the system also drops
    // the drive on the old image before the same image file is formatted again.
    interpreter_.reset();
    dos_.reset();
    testing::MemoryDrive* source = new testing::MemoryDrive;
    source->AddFile("N.TXT", "new");
    system::DriveTable drives;
    drives.Add('C', std::unique_ptr<dos::Drive>(source));
    if (GetParam() == Kind::kMemory) {
      auto* diskette = new testing::MemoryDrive;
      diskette->AddFile("O.TXT", "ordinary");
      diskette->AddFile("H.TXT", "hidden", {.hidden = true});
      diskette->AddFile("S.TXT", "system", {.system = true});
      drives.Add('A', std::unique_ptr<dos::Drive>(diskette));
    } else {
      const fs::path image = workspace_.root() / "A.IMG";
      // This drive only prepares the image; the tests work through a second one made further down,
      // after the marks are set.
      DosDrive drive(std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile));
      EXPECT_TRUE(drive.Format().ok());
      for (const auto& [name, bytes] :
           {std::pair{"O.TXT", "ordinary"}, {"H.TXT", "hidden"}, {"S.TXT", "system"}}) {
        auto file = drive.Open({name}, OpenMode::kWrite);
        // The chain stops at the first failure, so a file that did not open is never written or
        // closed.
        EXPECT_TRUE(file.ok() && (*file)->Write(bytes).ok() && (*file)->Close().ok());
      }
      // The marks go straight into the image file, after every file on it is closed and before the
      // drive under test is made.
      MarkOnImage(image, "H.TXT", fat::kHidden);
      MarkOnImage(image, "S.TXT", fat::kSystem);
      drives.Add('A', std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile));
    }
    dos_ = std::make_unique<system::DosSystem>(std::move(drives));
    interpreter_ =
        std::make_unique<Interpreter>(*dos_, out_, externals_, [] { return std::nullopt; });
  }

  int Run(const std::string& text) {
    out_.str("");
    return interpreter_->Execute(text);
  }

  // Every entry of a drive's root with its marks and its bytes:
  // "H.TXT(h)=hidden O.TXT=ordinary".
  std::string Contents(char letter) {
    DosDrive& drive = *dos_->DriveFor(letter).value();
    std::string text;
    const auto entries = drive.List({});
    EXPECT_TRUE(entries.ok());
    if (!entries.ok()) return "";
    for (const auto& entry : *entries) {
      // Sixty-four bytes are ample for the short words stored here. Read gives the number of bytes
      // it got, and the string is cut to that: "hidden" leaves 6. A longer file would show only
      // its beginning.
      std::string bytes(64, '\0');
      auto file = drive.Open({entry.name}, OpenMode::kRead);
      EXPECT_TRUE(file.ok()) << entry.name;
      if (!file.ok()) continue;
      bytes.resize((*file)->Read(bytes).value());
      (void)(*file)->Close();
      text += (text.empty() ? "" : " ") + entry.name + (entry.hidden ? "(h)" : "") +
              (entry.system ? "(s)" : "") + "=" + bytes;
    }
    return text;
  }

  testing::Workspace workspace_;
  std::unique_ptr<system::DosSystem> dos_;
  std::ostringstream out_;
  NoExternals externals_;
  std::unique_ptr<Interpreter> interpreter_;
};

TEST_P(HiddenFilesTest, CommandsGiveDosAnswers) {
  // Contents lists entries in the order the drive gives them, which here is the order they were
  // added in, not that of the alphabet.
  const std::string untouched = "O.TXT=ordinary H.TXT(h)=hidden S.TXT(s)=system";
  struct Row {
    const char* command;
    int status;
    const char* output;
    std::string diskette;  // A: afterwards
    // Rows that leave this out expect C: to be as Build made it, so a refused copy must not leave
    // a file there.
    std::string source = "N.TXT=new";
  };
  // The pattern rows show the skipping best: ?.TXT and *.TXT match all three names on A:, but only
  // O.TXT is deleted or copied, and the command still succeeds. Named directly, the same hidden
  // file counts as not found for DEL, REN and COPY's source, while as COPY's target it is found
  // and access is denied.
  const Row rows[] = {
      {"type A:H.TXT", 0, "hidden", untouched},
      {"type A:S.TXT", 0, "system", untouched},
      {"del A:H.TXT", 1, "File not found\r\n", untouched},
      {"del A:S.TXT", 1, "File not found\r\n", untouched},
      {"del A:?.TXT", 0, "", "H.TXT(h)=hidden S.TXT(s)=system"},
      {"ren A:H.TXT X.TXT", 1, "Duplicate file name or file not found\r\n", untouched},
      {"copy A:H.TXT C:", 1, "File not found\r\n        0 file(s) copied\r\n", untouched},
      {"copy A:*.TXT C:", 0, "O.TXT\r\n        1 file(s) copied\r\n", untouched,
       "N.TXT=new O.TXT=ordinary"},
      {"copy C:N.TXT A:H.TXT", 1, "Access denied\r\n        0 file(s) copied\r\n", untouched},
      {"copy C:N.TXT A:S.TXT", 1, "Access denied\r\n        0 file(s) copied\r\n", untouched},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // Each row starts from fresh drives, since the DEL and COPY rows that succeed would change
    // what later rows find.
    Build();
    EXPECT_EQ(Run(row.command), row.status);
    EXPECT_EQ(out_.str(), row.output);
    EXPECT_EQ(Contents('A'), row.diskette);
    EXPECT_EQ(Contents('C'), row.source);
  }
}

// The rule is the drive's, so the program's own files meet it too: writing
// as text and replacing a file are DOS's create.
TEST_P(HiddenFilesTest, NothingIsMadeAnewOverAHiddenOrSystemFile) {
  using dos::DosError;
  // Open and Replace return different result types; the generic lambda brings both down to a
  // DosError, with kNone for success.
  const auto errorOf = [](const auto& result) {
    return result.ok() ? DosError::kNone : result.error();
  };
  for (const char* name : {"H.TXT", "S.TXT"}) {
    SCOPED_TRACE(name);
    Build();
    DosDrive& drive = *dos_->DriveFor('A').value();
    EXPECT_EQ(errorOf(drive.Open({name}, OpenMode::kWrite)), DosError::kAccessDenied);
    // Replace would put O.TXT in the place of the marked file. When it is refused both must
    // survive, which the Contents check at the end of the loop confirms.
    EXPECT_EQ(errorOf(drive.Replace({"O.TXT"}, {name})), DosError::kAccessDenied);
    EXPECT_EQ(errorOf(drive.Open({name}, OpenMode::kRead)), DosError::kNone);
    // Opening for reading and writing keeps the existing file instead of making it anew, so the
    // marks do not stand in the way and the handle is writable.
    auto both = drive.Open({name}, OpenMode::kReadWrite);
    ASSERT_TRUE(both.ok());
    EXPECT_FALSE((*both)->readOnly());
    // The handle is closed before Contents opens the same file again.
    ASSERT_TRUE((*both)->Close().ok());
    EXPECT_EQ(Contents('A'), "O.TXT=ordinary H.TXT(h)=hidden S.TXT(s)=system");
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, HiddenFilesTest, ::testing::Values(Kind::kMemory, Kind::kImage),
                         [](const auto& info) {
                           // The names returned here become part of the test names, so a failure
                           // tells which kind of drive it happened on.
                           return info.param == Kind::kMemory ? "MemoryDrive" : "ImageDrive";
                         });

}  // namespace
}  // namespace updisk::commands
