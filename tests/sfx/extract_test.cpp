// The self-extractor's unpacking, on the host through a fake DOS: archives
// made by zip, whole and damaged in the ways a customer's copy can be.
#include "sfx/extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "e2e/e2e_support.h"
#include "fakes/fake_dos.h"
#include "portable/inflate.h"

namespace updisk::sfx {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using testing::FakeDos;
using ::testing::HasSubstr;
using testing::Workspace;

const std::string kFirst = "first file\r\n";
const std::string kSecond(5000, 'B');

// 1 March 2001, 10:20:30 UTC: the time every packed file carries.
constexpr std::time_t kFileTime = 983442030;

std::string Shell(const std::string& command) {
  return std::system(command.c_str()) == 0 ? "" : "failed: " + command;
}

// The host files below a folder, as relative paths.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

// Where the central directory record of `name` starts.
std::size_t CentralRecord(const std::string& archive, const std::string& name) {
  for (std::size_t at = archive.find("PK\1\2"); at != std::string::npos;
       at = archive.find("PK\1\2", at + 1)) {
    if (archive.compare(at + 46, name.size(), name) == 0) return at;
  }
  ADD_FAILURE() << "no central record for " << name;
  return 0;
}

class Extract : public ::testing::Test {
 protected:
  Extract() : dos_(workspace_.MakeFolder("dos")) {
    workspace_.WriteFile("in/A.TXT", kFirst);
    workspace_.WriteFile("in/SUB/B.TXT", kSecond);
    workspace_.WriteFile("in/SUB/DEEP/C.TXT", Text());
    workspace_.MakeFolder("in/EMPTY");
  }

  static std::string Text() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
    return text;
  }

  // Packs the input folder as T.EXE in the DOS folder, behind `program`
  // bytes; `method` is zip's option: -0 stores, -9 deflates.
  void Pack(const std::string& method, const std::string& program = "") {
    const fs::path in = workspace_.root() / "in";
    for (const auto& entry : fs::recursive_directory_iterator(in)) {
      fs::last_write_time(entry.path(), fs::file_time_type::clock::from_sys(
                                            std::chrono::system_clock::from_time_t(kFileTime)));
    }
    const fs::path zip = workspace_.root() / "t.zip";
    ASSERT_EQ(Shell("cd '" + in.string() + "' && TZ=UTC zip -q -X -r " + method + " '" +
                    zip.string() + "' A.TXT SUB EMPTY"),
              "");
    archive_ = program + workspace_.ReadFile("t.zip");
    Store();
  }

  void Store() { workspace_.WriteFile("dos/T.EXE", archive_); }

  int Extracted() { return sfx_extract("T.EXE", &work_); }

  Workspace workspace_;
  FakeDos dos_;
  std::string archive_;
  upd_inflate work_;
};

TEST_F(Extract, UnpacksEveryFileWithItsDirectoriesAndTime) {
  for (const std::string method : {"-0", "-9"}) {
    SCOPED_TRACE(method);
    fs::remove_all(dos_.folder), fs::create_directory(dos_.folder);
    Pack(method);
    ASSERT_EQ(Extracted(), 0) << dos_.printed;
    EXPECT_EQ(workspace_.ReadFile("dos/A.TXT"), kFirst);
    EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), kSecond);
    EXPECT_EQ(workspace_.ReadFile("dos/SUB/DEEP/C.TXT"), Text());
    EXPECT_TRUE(fs::is_directory(dos_.folder / "EMPTY"));
    EXPECT_EQ(FilesBelow(dos_.folder),
              (std::set<std::string>{"A.TXT", "SUB/B.TXT", "SUB/DEEP/C.TXT", "T.EXE"}));
    EXPECT_EQ(
        fs::last_write_time(dos_.folder / "SUB/B.TXT"),
        fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(kFileTime)));
    EXPECT_THAT(dos_.printed, HasSubstr("Extracting A.TXT\r\n"));
    EXPECT_THAT(dos_.printed, HasSubstr("Extracting SUB\\DEEP\\C.TXT\r\n"));
    EXPECT_TRUE(dos_.openHandles.empty());
  }
}

TEST_F(Extract, FindsTheArchiveBehindTheProgramWithOrWithoutMovedOffsets) {
  const std::string program(3000, '\x90');
  Pack("-9", program);
  ASSERT_EQ(Extracted(), 0) << dos_.printed;
  EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), kSecond);
  // zip -A moves the offsets to count from the start of the file.
  ASSERT_EQ(Shell("zip -q -A '" + (dos_.folder / "T.EXE").string() + "'"), "");
  fs::remove(dos_.folder / "SUB/B.TXT");
  ASSERT_EQ(Extracted(), 0) << dos_.printed;
  EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), kSecond);
}

// DOSBox's FAT images lose the sector of a file of whole sectors once its
// end was reached: the extractor, which reads the end first, must seek
// nowhere into a sector's middle until a read from a sector's start.
// Comments pad T.EXE to whole sectors: a short one, and one longer than
// the scratch buffer, whose search for the end record reads twice.
TEST_F(Extract, UnpacksAFileOfWholeSectorsAsDosBoxReadsItFromAnImage) {
  dos_.readsAsDosBoxImages = true;
  for (const std::size_t program : {0, 30000}) {
    for (const unsigned block : {0x8000u, 0u}) {
      SCOPED_TRACE(std::to_string(program) + " bytes in front, block " + std::to_string(block));
      fs::remove_all(dos_.folder), fs::create_directory(dos_.folder);
      dos_.largestBlock = block;
      Pack("-9", std::string(program, '\x90'));
      ASSERT_EQ(archive_.compare(archive_.size() - 22, 4, "PK\5\6"), 0);
      std::size_t comment = (512 - archive_.size() % 512) % 512;
      if (program > 0) comment += 56 * 1024;
      archive_.back() = static_cast<char>(comment >> 8);
      archive_[archive_.size() - 2] = static_cast<char>(comment & 0xFF);
      archive_ += std::string(comment, 'c');
      ASSERT_EQ(archive_.size() % 512, 0u);
      Store();
      dos_.printed.clear();
      ASSERT_EQ(Extracted(), 0) << dos_.printed;
      EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), kSecond);
      EXPECT_EQ(workspace_.ReadFile("dos/SUB/DEEP/C.TXT"), Text());
    }
  }
}

// On a diskette every seek is a movement of the head: many small files
// are read in the order of the file, the central directory a block at a
// time, each local header with its name in one read.
TEST_F(Extract, ReadsManySmallFilesInTheFilesOrder) {
  fs::remove_all(workspace_.root() / "in");
  const int files = 120;
  for (int i = 0; i < files; ++i) {
    workspace_.WriteFile("in/SUB/F" + std::to_string(i) + ".TXT", Text().substr(i, 40 + i));
  }
  workspace_.WriteFile("in/A.TXT", kFirst);
  workspace_.MakeFolder("in/EMPTY");
  Pack("-9");
  ASSERT_EQ(Extracted(), 0) << dos_.printed;
  EXPECT_EQ(workspace_.ReadFile("dos/SUB/F77.TXT"), Text().substr(77, 117));
  const int entries = files + 3;
  EXPECT_LE(dos_.seeks, entries / 4);
  // The data of each file and its header, and the directory's blocks.
  EXPECT_LE(dos_.reads, 2 * entries + 20);
}

TEST_F(Extract, ReplacesAFileOfTheSameName) {
  workspace_.WriteFile("dos/SUB/B.TXT", "an old and longer version of the file");
  Pack("-9");
  ASSERT_EQ(Extracted(), 0) << dos_.printed;
  EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), kSecond);
}

// A way the archive or the disk goes wrong, and the line it must give.
struct FailureCase {
  const char* name;
  const char* method;
  std::function<void(std::string&, FakeDos&)> damage;
  std::string line;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ExtractFailure : public Extract, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExtractFailure, StopsWithOneLineAndLeavesNoPartOfTheFile) {
  const FailureCase& c = GetParam();
  workspace_.WriteFile("dos/SUB/B.TXT", "old");
  Pack(c.method);
  c.damage(archive_, dos_);
  Store();
  EXPECT_EQ(Extracted(), 1);
  EXPECT_THAT(dos_.printed, EndsWith("Error: " + c.line + "\r\n"));
  EXPECT_EQ(dos_.printed.find("Error:"), dos_.printed.rfind("Error:"));
  const auto files = FilesBelow(dos_.folder);
  EXPECT_EQ(files.count("SUB/UPDTEMP.$$$") + files.count("UPDTEMP.$$$"), 0u);
  EXPECT_TRUE(!fs::is_regular_file(dos_.folder / "SUB/B.TXT") ||
              workspace_.ReadFile("dos/SUB/B.TXT") == "old");
  EXPECT_TRUE(dos_.openHandles.empty());
  EXPECT_EQ(dos_.keysWaitedFor, 0);  // the output is no screen
}

void Flip(std::string& archive, std::size_t at) {
  archive[at] = static_cast<char>(archive[at] ^ 0x55);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ExtractFailure,
    ::testing::Values(
        FailureCase{"StoredDataChanged", "-0",
                    [](std::string& a, FakeDos&) { Flip(a, a.find("BBBB") + 100); },
                    "SUB\\B.TXT: CRC error"},
        FailureCase{"DeflatedDataChanged", "-9",
                    [](std::string& a, FakeDos&) {
                      // The code tables at the start of B.TXT's data (5000
                      // bytes of B pack into a handful).
                      Flip(a, a.find("SUB/B.TXT") + 9 + 2);
                    },
                    "SUB\\B.TXT: data damaged"},
        FailureCase{"DiskFull", "-0", [](std::string&, FakeDos& dos) { dos.space = 1000; },
                    "SUB\\B.TXT: disk full"},
        FailureCase{"FileThereIsReadOnly", "-9",
                    [](std::string&, FakeDos& dos) { dos.readOnly = {"SUB\\B.TXT"}; },
                    "SUB\\B.TXT: cannot replace the file there"},
        FailureCase{"Encrypted", "-9",
                    [](std::string& a, FakeDos&) { a[CentralRecord(a, "SUB/B.TXT") + 8] |= 1; },
                    "SUB\\B.TXT: encrypted"},
        FailureCase{"OtherMethod", "-9",
                    [](std::string& a, FakeDos&) { a[CentralRecord(a, "SUB/B.TXT") + 10] = 12; },
                    "SUB\\B.TXT: compression method not supported"},
        FailureCase{"NameLeavesTheDirectory", "-9",
                    [](std::string& a, FakeDos&) {
                      a.replace(CentralRecord(a, "SUB/B.TXT") + 46, 4, "../B");
                    },
                    "..\\BB.TXT: not a name DOS can create"},
        FailureCase{"NameWithALineEnd", "-9",
                    [](std::string& a, FakeDos&) {
                      a.replace(CentralRecord(a, "SUB/B.TXT") + 46, 5, "SU\r\nB");
                    },
                    "SU??B.TXT: not a name DOS can create"},
        FailureCase{
            "NameWithANul", "-9",
            [](std::string& a, FakeDos&) { a[CentralRecord(a, "SUB/B.TXT") + 46 + 5] = '\0'; },
            "SUB\\B?TXT: not a name DOS can create"},
        FailureCase{"NameFromTheRoot", "-9",
                    [](std::string& a, FakeDos&) {
                      a.replace(CentralRecord(a, "SUB/B.TXT") + 46, 5, "/SUBB");
                    },
                    "\\SUBB.TXT: not a name DOS can create"},
        FailureCase{"NameWithADrive", "-9",
                    [](std::string& a, FakeDos&) {
                      a.replace(CentralRecord(a, "SUB/B.TXT") + 46, 4, "C:SU");
                    },
                    "C:SUB.TXT: not a name DOS can create"},
        FailureCase{"CutShort", "-9", [](std::string& a, FakeDos&) { a.resize(a.size() / 2); },
                    "T.EXE: archive damaged"},
        FailureCase{"CentralDirectoryMoved", "-9",
                    [](std::string& a, FakeDos&) { Flip(a, CentralRecord(a, "SUB/B.TXT") + 1); },
                    "T.EXE: archive damaged"},
        FailureCase{"LocalHeaderLost", "-9",
                    [](std::string& a, FakeDos&) { Flip(a, a.find("SUB/B.TXT") - 30); },
                    "SUB\\B.TXT: archive damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes changed anywhere in the archive: the extractor ends with 0 or with
// its one error line and 1, and never leaves a temporary file or an open
// handle (run under the sanitizers, no read or write strays either).
TEST_F(Extract, RandomDamageEndsCleanly) {
  Pack("-9");
  const std::string sound = archive_;
  std::mt19937 random(20);
  int failures = 0;
  for (int trial = 0; trial < 400; ++trial) {
    fs::remove_all(dos_.folder), fs::create_directory(dos_.folder);
    archive_ = sound;
    for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n; ++i) {
      archive_[random() % archive_.size()] = static_cast<char>(random());
    }
    Store();
    dos_.printed.clear();
    const int status = Extracted();
    failures += status;
    ASSERT_TRUE(status == 0 || status == 1) << trial;
    if (status == 1) {  // the error line is the last line, and the only one
      const std::string& out = dos_.printed;
      const std::size_t error = out.find("Error: ");
      EXPECT_TRUE(error != std::string::npos && error == out.rfind("Error: ") &&
                  (error == 0 || out[error - 1] == '\n') && out.find('\n', error) == out.size() - 1)
          << trial << ": " << out;
    }
    for (const std::string& file : FilesBelow(workspace_.root())) {
      EXPECT_EQ(file.find("UPDTEMP"), std::string::npos) << trial << " " << file;
    }
    EXPECT_TRUE(dos_.openHandles.empty()) << trial;
  }
  EXPECT_GT(failures, 100);
}

// A disk with room for each new file in the old one's place, but not for a
// temporary beside it: every file is overwritten in place, once its data
// was checked whole. Damage found in that check leaves the old file whole.
TEST_F(Extract, OverwritesInPlaceWhereOnlyThatFitsAfterCheckingTheData) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "whole");
    fs::remove_all(dos_.folder), fs::create_directory(dos_.folder);
    const std::string oldB(kSecond.size(), 'o'), oldC(Text().size(), 'o');
    workspace_.WriteFile("dos/SUB/B.TXT", oldB);
    workspace_.WriteFile("dos/SUB/DEEP/C.TXT", oldC);
    Pack("-0");
    if (damaged) Flip(archive_, archive_.find("BBBB") + kSecond.size() - 10);
    Store();
    dos_.space = 3000;  // a temporary of B.TXT or C.TXT does not fit
    dos_.printed.clear();
    EXPECT_EQ(Extracted(), damaged ? 1 : 0) << dos_.printed;
    EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), damaged ? oldB : kSecond);
    EXPECT_EQ(workspace_.ReadFile("dos/SUB/DEEP/C.TXT"), damaged ? oldC : Text());
    if (damaged) {
      EXPECT_THAT(dos_.printed, EndsWith("Error: SUB\\B.TXT: CRC error\r\n"));
    }
    for (const std::string& file : FilesBelow(dos_.folder)) {
      EXPECT_EQ(file.find("UPDTEMP"), std::string::npos) << file;
    }
  }
}

// The installer clears the screen after the update: on the screen (not
// in a file) a failure waits for a key, so that its line can be read.
TEST_F(Extract, OnTheScreenAFailureWaitsForAKey) {
  Pack("-0");
  dos_.console = true;
  ASSERT_EQ(Extracted(), 0);
  EXPECT_EQ(dos_.keysWaitedFor, 0);
  Flip(archive_, archive_.find("BBBB") + 100);
  Store();
  dos_.printed.clear();
  EXPECT_EQ(Extracted(), 1);
  EXPECT_THAT(dos_.printed,
              EndsWith("Error: SUB\\B.TXT: CRC error\r\nPress any key to continue . . .\r\n"));
  EXPECT_EQ(dos_.keysWaitedFor, 1);
}

TEST_F(Extract, AFileWhereADirectoryIsCannotBeReplaced) {
  workspace_.MakeFolder("dos/SUB/B.TXT");
  Pack("-9");
  EXPECT_EQ(Extracted(), 1);
  EXPECT_THAT(dos_.printed, EndsWith("Error: SUB\\B.TXT: cannot replace the file there\r\n"));
  EXPECT_FALSE(fs::exists(dos_.folder / "SUB/UPDTEMP.$$$"));
}

// An entry the archive marks read-only (a Unix file of mode 444) is
// installed read-only; the next update of that archive replaces it as its
// own, through a temporary or in place. A read-only file that the archive
// does not mark so is the customer's, and stays, as COPY leaves it; so
// does a directory of the name.
TEST_F(Extract, ReplacesAReadOnlyFileWhereTheArchiveMarksItReadOnly) {
  const fs::path b = workspace_.root() / "in/SUB/B.TXT";
  const auto version = [&](const std::string& bytes, fs::perms mode) {
    fs::permissions(b, fs::perms::owner_write, fs::perm_options::add);
    workspace_.WriteFile("in/SUB/B.TXT", bytes);
    fs::permissions(b, mode);
    Pack("-9");
    dos_.printed.clear();
  };
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto kWritable = kReadOnly | fs::perms::owner_write;
  for (const std::string bytes : {"first version", "second version", "third, in place"}) {
    SCOPED_TRACE(bytes);
    version(bytes, kReadOnly);
    if (bytes == "third, in place") dos_.space = 3000;
    ASSERT_EQ(Extracted(), 0) << dos_.printed;
    EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), bytes);
    EXPECT_EQ(dos_.attributes["SUB\\B.TXT"], 0x21u);
    EXPECT_EQ(dos_.readOnly, std::set<std::string>{"SUB\\B.TXT"});
  }
  dos_.space = -1;
  version("writable now", kWritable);
  EXPECT_EQ(Extracted(), 1);
  EXPECT_THAT(dos_.printed, EndsWith("Error: SUB\\B.TXT: cannot replace the file there\r\n"));
  EXPECT_EQ(workspace_.ReadFile("dos/SUB/B.TXT"), "third, in place");

  fs::remove(dos_.folder / "SUB/B.TXT");
  dos_.readOnly.clear();
  dos_.attributes.clear();
  workspace_.MakeFolder("dos/SUB/B.TXT");
  version("read-only again", kReadOnly);
  EXPECT_EQ(Extracted(), 1);
  EXPECT_THAT(dos_.printed, EndsWith("Error: SUB\\B.TXT: cannot replace the file there\r\n"));
  EXPECT_TRUE(fs::is_directory(dos_.folder / "SUB/B.TXT"));
  EXPECT_EQ(dos_.attributes.count("SUB\\B.TXT"), 0u);
}

}  // namespace
}  // namespace updisk::sfx
