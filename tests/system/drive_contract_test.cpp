// One table of cases run against every kind of drive: the DOS rules above
// the drive must give every kind the same answers. A new kind of drive
// joins by one line in DriveKinds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "dos/dos_drive.h"
#include "dos/dos_path.h"
#include "e2e/e2e_support.h"
#include "fakes/memory_drive.h"
#include "fat/format.h"
#include "fat/image_drive.h"
#include "fat/layout.h"
#include "fat/volume.h"
#include "host/folder_drive.h"

namespace updisk::system {
namespace {

namespace fs = std::filesystem;

// A kind of drive: makes a fresh empty one, and the two things the layer
// itself cannot do (mark a file read-only, take the medium out).
struct FolderDriveKind {
  static constexpr const char* kName = "FolderDrive";
  updisk::testing::Workspace workspace;
  // Built from workspace, so workspace has to stay declared above it: members are initialised in
  // the order they are declared.
  fs::path folder = workspace.MakeFolder("drive");

  std::unique_ptr<dos::Drive> Make() { return std::make_unique<host::FolderDrive>(folder); }
  // Takes the path in host form, relative to the folder, and leaves the host file with read
  // permission only. The drive has to derive DOS's read-only state from that.
  void MakeReadOnly(const std::string& hostPath) { ::chmod((folder / hostPath).c_str(), 0444); }
  // The drive object lives on and still points at the folder that is gone, so the next call has to
  // notice the loss itself.
  void TakeOutMedium() { fs::remove_all(folder); }
  // Entries DOS cannot reach, made behind the DOS rules' back: a directory
  // CON holding B.TXT, the files NUL.TXT and LPT1.
  void AddDeviceNamedEntries() {
    fs::create_directories(folder / "con");
    // The directory comes first because an ofstream creates files but no directories. Each stream
    // is a temporary, closed at the end of its statement, so the bytes are on disk before the
    // drive is asked. Host names are partly lower case here, while the cases ask in capitals.
    for (const char* name : {"con/b.txt", "NUL.TXT", "lpt1"}) std::ofstream(folder / name) << "x";
  }
};

struct MemoryDriveKind {
  static constexpr const char* kName = "MemoryDrive";
  // Not owned. It is null until Make has run and is valid only as long as the drive handed out
  // there lives, so the other methods must be called in between.
  updisk::testing::MemoryDrive* drive = nullptr;

  std::unique_ptr<dos::Drive> Make() {
    auto made = std::make_unique<updisk::testing::MemoryDrive>();
    // The pointer has to be taken before the return, which moves ownership to the caller.
    drive = made.get();
    return made;
  }
  void MakeReadOnly(const std::string& path) { drive->SetReadOnly(path, true); }
  void TakeOutMedium() { drive->SetMedium(dos::DosError::kNotReady); }
  void AddDeviceNamedEntries() {
    for (const char* name : {"CON\\B.TXT", "NUL.TXT", "LPT1"}) drive->AddFile(name, "x");
  }
};

// The extra changes are made by opening the image file a second time and mounting a volume of its
// own on it, beside the drive under test. The drive must therefore see changes it did not make
// itself.
struct ImageDriveKind {
  static constexpr const char* kName = "ImageDrive";
  updisk::testing::Workspace workspace;
  fs::path image = workspace.root() / "A.IMG";

  std::unique_ptr<dos::Drive> Make() {
    auto drive = std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns one.
    EXPECT_TRUE(drive->Format({}).ok());
    return drive;
  }
  // The whole string becomes one path component, so this reaches only names in the root, not a
  // path with a backslash in it.
  void MakeReadOnly(const std::string& path) {
    auto medium = fat::OpenImageMedium(image);
    EXPECT_TRUE(fat::FatVolume::Mount(**medium).value()->SetReadOnly({path}, true).ok());
  }
  void TakeOutMedium() { fs::remove(image); }
  void AddDeviceNamedEntries() {
    // The medium is declared before the volume mounted on it, so it is destroyed after it.
    auto medium = fat::OpenImageMedium(image);
    auto volume = fat::FatVolume::Mount(**medium);
    ASSERT_TRUE(volume.ok());
    // Goes straight to the volume, since the DOS layer refuses to make such names. CON must exist
    // before B.TXT can be created in it.
    ASSERT_TRUE((*volume)->MakeDirectory({"CON"}).ok());
    for (const dos::PathComponents& path :
         {dos::PathComponents{"CON", "B.TXT"}, {"NUL.TXT"}, {"LPT1"}}) {
      ASSERT_TRUE((*volume)->Create(path).ok());
    }
  }
};

using DriveKinds = ::testing::Types<FolderDriveKind, MemoryDriveKind, ImageDriveKind>;

// The drive every case starts from: A.TXT ("a"), RO.TXT (read-only),
// DIR\B.TXT, EMPTY (a directory).
template <typename Kind>
struct Fixture {
  // Must stay above drive, which is initialised from kind.Make(). Destruction runs the other way
  // round, so the drive is gone before the workspace or folder it works on.
  Kind kind;
  dos::DosDrive drive{kind.Make()};

  Fixture() {
    Write({"A.TXT"}, "a");
    Write({"RO.TXT"}, "ro");
    // Only after the file has been written: opening a read-only file with kWrite is refused, so
    // the other order would leave no contents.
    kind.MakeReadOnly("RO.TXT");
    EXPECT_TRUE(drive.MakeDirectory({"DIR"}).ok());
    // DIR has to exist by now, because opening for writing under a missing parent gives
    // kPathNotFound.
    Write({"DIR", "B.TXT"}, "b");
    EXPECT_TRUE(drive.MakeDirectory({"EMPTY"}).ok());
  }

  // Creates the file or replaces its contents, always through the DOS layer. A failed ASSERT
  // leaves only this function; the caller runs on with the failure recorded. The X in the message
  // is just a letter to print the path with.
  void Write(const dos::PathComponents& path, std::string_view bytes) {
    auto file = drive.Open(path, dos::OpenMode::kWrite);
    ASSERT_TRUE(file.ok()) << dos::DosPath{'X', path}.ToString();
    ASSERT_TRUE((*file)->Write(bytes).ok());
    ASSERT_TRUE((*file)->Close().ok());
  }

  // Gives the contents as a string to compare. If the file cannot be opened, the DOS message in
  // angle brackets comes back instead, so a failed comparison shows the reason. One read of at
  // most 64 bytes is made, so longer files come back cut off.
  std::string Read(const dos::PathComponents& path) {
    auto file = drive.Open(path, dos::OpenMode::kRead);
    if (!file.ok()) return "<" + std::string(DosErrorMessage(file.error())) + ">";
    std::string bytes(64, '\0');
    auto got = (*file)->Read(bytes);
    (void)(*file)->Close();
    // Cuts the buffer to the bytes really read. A failed read gives an empty string, just like an
    // empty file.
    bytes.resize(got.ok() ? *got : 0);
    return bytes;
  }

  // Names in the order the drive lists them; callers sort where that order does not matter. A
  // failed listing gives an empty vector. A subdirectory lists "." and ".." too, the root does
  // not.
  std::vector<std::string> Names(const dos::PathComponents& directory) {
    std::vector<std::string> names;
    auto entries = drive.List(directory);
    if (entries.ok()) {
      for (const auto& entry : *entries) names.push_back(entry.name);
    }
    return names;
  }
};

// Reduces a result of whatever value type to its code, so calls returning files, listings or
// nothing fit one table. The value is dropped, and error() is asked for only when there is one.
template <typename Result>
dos::DosError ErrorOf(const Result& result) {
  return result.ok() ? dos::DosError::kNone : result.error();
}

// One row: a label printed on failure, the call to make on a freshly filled drive, and the code it
// must return. To add a rule, add a row; it then runs for each kind, both with and without a
// medium.
struct Case {
  const char* what;
  std::function<dos::DosError(dos::DosDrive&)> run;
  dos::DosError expected;
};

// The table is built on the first call and shared by the tests after that. Rows keep no state of
// their own and get the drive as an argument, so one table serves all kinds.
const std::vector<Case>& Cases() {
  using E = dos::DosError;
  auto open = [](dos::PathComponents path, dos::OpenMode mode) {
    // Captures by value, since path and mode are parameters that are gone by the time the row
    // runs.
    return [=](dos::DosDrive& d) { return ErrorOf(d.Open(path, mode)); };
  };
  static const std::vector<Case> cases{
      // The name is checked before the parent is looked for.
      {"MakeDirectory(NODIR\\BAD*)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.MakeDirectory({"NODIR", "BAD*"}));
       },
       E::kInvalidName},
      {"Rename(A.TXT, NODIR\\BAD*)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Rename({"A.TXT"}, {"NODIR", "BAD*"}));
       },
       E::kInvalidName},
      {"Open(NODIR\\BAD*, write)", open({"NODIR", "BAD*"}, dos::OpenMode::kWrite), E::kInvalidName},
      {"Replace(A.TXT, NODIR\\BAD?)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Replace({"A.TXT"}, {"NODIR", "BAD?"}));
       },
       E::kInvalidName},
      {"MakeDirectory(root)", [](dos::DosDrive& d) { return ErrorOf(d.MakeDirectory({})); },
       E::kAccessDenied},
      // The parent must be there, and be a directory.
      {"MakeDirectory(NODIR\\NEW)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.MakeDirectory({"NODIR", "NEW"}));
       },
       E::kPathNotFound},
      {"MakeDirectory(A.TXT\\NEW)",
       [](dos::DosDrive& d) {
         // A file in the place of a parent counts as a missing path, not as a refused access.
         return ErrorOf(d.MakeDirectory({"A.TXT", "NEW"}));
       },
       E::kPathNotFound},
      {"Find(NODIR\\X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Find({"NODIR", "X"}));
       },
       E::kPathNotFound},
      {"Find(A.TXT\\X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Find({"A.TXT", "X"}));
       },
       E::kPathNotFound},
      {"List(NODIR)", [](dos::DosDrive& d) { return ErrorOf(d.List({"NODIR"})); },
       E::kPathNotFound},
      {"List(A.TXT)", [](dos::DosDrive& d) { return ErrorOf(d.List({"A.TXT"})); },
       E::kPathNotFound},
      {"Open(NODIR\\X, write)", open({"NODIR", "X"}, dos::OpenMode::kWrite), E::kPathNotFound},
      {"RemoveFiles(NODIR: X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.RemoveFiles({"NODIR"}, std::vector<std::string>{"X"}));
       },
       E::kPathNotFound},
      {"Remove(NODIR\\X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Remove({"NODIR", "X"}));
       },
       E::kPathNotFound},
      {"Rename(NODIR\\A.TXT, X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Rename({"NODIR", "A.TXT"}, {"X"}));
       },
       E::kPathNotFound},
      {"Rename(A.TXT, NODIR\\X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.Rename({"A.TXT"}, {"NODIR", "X"}));
       },
       E::kPathNotFound},
      // The target must exist, or be free.
      {"Find(MISSING)", [](dos::DosDrive& d) { return ErrorOf(d.Find({"MISSING"})); },
       E::kFileNotFound},
      {"Find(BAD*)", [](dos::DosDrive& d) { return ErrorOf(d.Find({"BAD*"})); }, E::kFileNotFound},
      {"Open(MISSING, read)", open({"MISSING"}, dos::OpenMode::kRead), E::kFileNotFound},
      {"Remove(MISSING)", [](dos::DosDrive& d) { return ErrorOf(d.Remove({"MISSING"})); },
       E::kFileNotFound},
      {"RemoveFiles(A.TXT, MISSING)",
       [](dos::DosDrive& d) {
         // A.TXT may be removed, so the error can only come from the second name.
         return ErrorOf(d.RemoveFiles({}, std::vector<std::string>{"A.TXT", "MISSING"}));
       },
       E::kFileNotFound},
      {"Rename(MISSING, X)", [](dos::DosDrive& d) { return ErrorOf(d.Rename({"MISSING"}, {"X"})); },
       E::kFileNotFound},
      {"Replace(MISSING, A.TXT)",
       [](dos::DosDrive& d) { return ErrorOf(d.Replace({"MISSING"}, {"A.TXT"})); },
       E::kFileNotFound},
      {"RemoveDirectory(MISSING)",
       [](dos::DosDrive& d) { return ErrorOf(d.RemoveDirectory({"MISSING"})); }, E::kPathNotFound},
      {"Rename(A.TXT, DIR\\B.TXT)",
       [](dos::DosDrive& d) {
         // Rename never takes the place of an existing file. Replace does, which is the difference
         // between the two calls.
         return ErrorOf(d.Rename({"A.TXT"}, {"DIR", "B.TXT"}));
       },
       E::kFileExists},
      {"MakeDirectory(A.TXT)", [](dos::DosDrive& d) { return ErrorOf(d.MakeDirectory({"A.TXT"})); },
       E::kAccessDenied},
      // Directory or file.
      {"Open(DIR, read)", open({"DIR"}, dos::OpenMode::kRead), E::kAccessDenied},
      {"Open(DIR, read-write)", open({"DIR"}, dos::OpenMode::kReadWrite), E::kAccessDenied},
      {"Remove(DIR)", [](dos::DosDrive& d) { return ErrorOf(d.Remove({"DIR"})); },
       E::kAccessDenied},
      {"RemoveFiles(DIR)",
       [](dos::DosDrive& d) { return ErrorOf(d.RemoveFiles({}, std::vector<std::string>{"DIR"})); },
       E::kAccessDenied},
      {"OpenReplacement(DIR)",
       [](dos::DosDrive& d) { return ErrorOf(d.OpenReplacement({"DIR"}, std::nullopt)); },
       E::kAccessDenied},
      {"OpenReplacement(RO.TXT)",
       [](dos::DosDrive& d) { return ErrorOf(d.OpenReplacement({"RO.TXT"}, 2)); },
       E::kAccessDenied},
      {"OpenReplacement(NODIR\\X)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.OpenReplacement({"NODIR", "X"}, 2));
       },
       E::kPathNotFound},
      {"Replace(A.TXT, DIR)",
       [](dos::DosDrive& d) { return ErrorOf(d.Replace({"A.TXT"}, {"DIR"})); }, E::kAccessDenied},
      {"Replace(EMPTY, A.TXT)",
       [](dos::DosDrive& d) { return ErrorOf(d.Replace({"EMPTY"}, {"A.TXT"})); }, E::kAccessDenied},
      {"RemoveDirectory(A.TXT)",
       [](dos::DosDrive& d) { return ErrorOf(d.RemoveDirectory({"A.TXT"})); }, E::kPathNotFound},
      {"RemoveDirectory(DIR), not empty",
       [](dos::DosDrive& d) { return ErrorOf(d.RemoveDirectory({"DIR"})); }, E::kAccessDenied},
      // Read-only.
      {"Open(RO.TXT, write)", open({"RO.TXT"}, dos::OpenMode::kWrite), E::kAccessDenied},
      {"Remove(RO.TXT)", [](dos::DosDrive& d) { return ErrorOf(d.Remove({"RO.TXT"})); },
       E::kAccessDenied},
      {"RemoveFiles(A.TXT, RO.TXT)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.RemoveFiles({}, std::vector<std::string>{"A.TXT", "RO.TXT"}));
       },
       E::kAccessDenied},
      {"Replace(A.TXT, RO.TXT)",
       [](dos::DosDrive& d) { return ErrorOf(d.Replace({"A.TXT"}, {"RO.TXT"})); },
       E::kAccessDenied},
      // What is allowed.
      {"Open(RO.TXT, read-write)", open({"RO.TXT"}, dos::OpenMode::kReadWrite), E::kNone},
      {"Rename(RO.TXT, DIR\\RO2.TXT)",
       [](dos::DosDrive& d) {
         // The read-only mark guards contents and removal, not the name: the file may even move to
         // another directory.
         return ErrorOf(d.Rename({"RO.TXT"}, {"DIR", "RO2.TXT"}));
       },
       E::kNone},
      {"Rename(DIR, DIR2)", [](dos::DosDrive& d) { return ErrorOf(d.Rename({"DIR"}, {"DIR2"})); },
       E::kNone},
      {"RemoveDirectory(EMPTY)",
       [](dos::DosDrive& d) { return ErrorOf(d.RemoveDirectory({"EMPTY"})); }, E::kNone},
      {"Replace(A.TXT, DIR\\NEW.TXT)",
       [](dos::DosDrive& d) {
         // Replace needs no old file at the target; then it acts as a move.
         return ErrorOf(d.Replace({"A.TXT"}, {"DIR", "NEW.TXT"}));
       },
       E::kNone},
      {"RemoveFiles(DIR: B.TXT)",
       [](dos::DosDrive& d) {
         return ErrorOf(d.RemoveFiles({"DIR"}, std::vector<std::string>{"B.TXT"}));
       },
       E::kNone},
      {"FreeBytes", [](dos::DosDrive& d) { return ErrorOf(d.FreeBytes()); }, E::kNone},
  };
  return cases;
}

// Empty, because one test may need many drives: each test makes its own Fixture instead of sharing
// one here.
template <typename Kind>
class DriveContract : public ::testing::Test {};
// gtest calls GetName for each type in the list, so test names carry FolderDrive and the like
// instead of a bare index.
struct KindName {
  template <typename Kind>
  static std::string GetName(int) {
    return Kind::kName;
  }
};
TYPED_TEST_SUITE(DriveContract, DriveKinds, KindName);

TYPED_TEST(DriveContract, EveryDriveGivesTheSameAnswers) {
  for (const Case& test : Cases()) {
    // A fresh drive for each row, as the rows change it. After Rename(DIR, DIR2), for example, the
    // later Replace into DIR\NEW.TXT would find no DIR.
    Fixture<TypeParam> fixture;
    EXPECT_EQ(test.run(fixture.drive), test.expected) << test.what;
  }
}

TYPED_TEST(DriveContract, WithoutAMediumEveryOperationSaysNotReady) {
  for (const Case& test : Cases()) {
    Fixture<TypeParam> fixture;
    // Taken out only after the fixture has written its files. The expected column is ignored here:
    // even a row with a bad name such as BAD* must answer kNotReady, so the medium is checked
    // before anything else.
    fixture.kind.TakeOutMedium();
    EXPECT_EQ(test.run(fixture.drive), dos::DosError::kNotReady) << test.what;
  }
}

// A device name is no file or directory on any drive: entries of such
// names are not listed, found, entered, removed or made, and stay as they
// are.
TYPED_TEST(DriveContract, DeviceNamesAreNoFilesOrDirectories) {
  Fixture<TypeParam> f;
  f.kind.AddDeviceNamedEntries();
  using E = dos::DosError;
  auto& d = f.drive;
  // The calls run while this array is being built, from top to bottom and all on the same drive.
  // That works because each of them must be refused and so leaves the drive as it was.
  const std::pair<const char*, dos::DosError> cases[] = {
      {"Find(CON)", ErrorOf(d.Find({"CON"}))},
      {"FindDirectory(CON)", ErrorOf(d.FindDirectory({"CON"}))},
      {"Find(CON\\B.TXT)", ErrorOf(d.Find({"CON", "B.TXT"}))},
      {"List(CON)", ErrorOf(d.List({"CON"}))},
      {"Open(NUL.TXT, read)", ErrorOf(d.Open({"NUL.TXT"}, dos::OpenMode::kRead))},
      {"Open(NUL.TXT, write)", ErrorOf(d.Open({"NUL.TXT"}, dos::OpenMode::kWrite))},
      {"Open(CON\\B.TXT, write)", ErrorOf(d.Open({"CON", "B.TXT"}, dos::OpenMode::kWrite))},
      {"Open(COM9.X, read-write)", ErrorOf(d.Open({"COM9.X"}, dos::OpenMode::kReadWrite))},
      {"OpenReplacement(CLOCK$)", ErrorOf(d.OpenReplacement({"CLOCK$"}, 1))},
      {"MakeDirectory(AUX)", ErrorOf(d.MakeDirectory({"AUX"}))},
      {"MakeDirectory(NODIR\\AUX)", ErrorOf(d.MakeDirectory({"NODIR", "AUX"}))},
      {"Remove(LPT1)", ErrorOf(d.Remove({"LPT1"}))},
      {"RemoveFiles(NUL.TXT)", ErrorOf(d.RemoveFiles({}, std::vector<std::string>{"NUL.TXT"}))},
      {"RemoveDirectory(CON)", ErrorOf(d.RemoveDirectory({"CON"}))},
      {"Rename(LPT1, X)", ErrorOf(d.Rename({"LPT1"}, {"X"}))},
      {"Rename(A.TXT, PRN)", ErrorOf(d.Rename({"A.TXT"}, {"PRN"}))},
      {"Replace(A.TXT, LPT1)", ErrorOf(d.Replace({"A.TXT"}, {"LPT1"}))},
  };
  // Matched to the calls by position. Looking up a device name gives kFileNotFound, using it as a
  // directory kPathNotFound, and making it kAccessDenied. NODIR\AUX gives kPathNotFound: here the
  // missing parent wins, whereas for a name like BAD* the bad name wins.
  const dos::DosError expected[] = {
      E::kFileNotFound, E::kPathNotFound, E::kPathNotFound, E::kPathNotFound, E::kFileNotFound,
      E::kAccessDenied, E::kPathNotFound, E::kAccessDenied, E::kAccessDenied, E::kAccessDenied,
      E::kPathNotFound, E::kFileNotFound, E::kFileNotFound, E::kPathNotFound, E::kFileNotFound,
      E::kAccessDenied, E::kAccessDenied,
  };
  // A row added to one array but not the other stops the build instead of shifting the pairs or
  // reading past the end.
  static_assert(std::size(cases) == std::size(expected));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].second, expected[i]) << cases[i].first;
  }
  std::vector<std::string> listed = f.Names({});
  std::sort(listed.begin(), listed.end());
  // The device entries are on the medium but not in the listing. A.TXT is still there, so the
  // refused Rename and Replace did not take their source away.
  EXPECT_EQ(listed, (std::vector<std::string>{"A.TXT", "DIR", "EMPTY", "RO.TXT"}));
  EXPECT_FALSE(d.HostFolder({"CON"}).has_value());
  // The files a kill of the root would remove leave the others alone.
  auto files = d.OrdinaryFiles({}, "*.*");
  ASSERT_TRUE(files.ok());
  for (const auto& file : *files) EXPECT_FALSE(dos::IsDeviceName(file.name)) << file.name;
}

TYPED_TEST(DriveContract, OpenModesReadWriteAndEmpty) {
  Fixture<TypeParam> f;
  // Opening a read-only file with kReadWrite succeeds, unlike kWrite, but the handle says it is
  // read-only and refuses each write.
  auto readOnly = f.drive.Open({"RO.TXT"}, dos::OpenMode::kReadWrite);
  ASSERT_TRUE(readOnly.ok());
  EXPECT_TRUE((*readOnly)->readOnly());
  EXPECT_EQ((*readOnly)->Write("x").error(), dos::DosError::kAccessDenied);
  (void)(*readOnly)->Close();

  // kReadWrite creates a file that is missing, with length 0.
  auto created = f.drive.Open({"DIR", "NEW.REM"}, dos::OpenMode::kReadWrite);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*(*created)->Length(), 0u);
  (void)(*created)->Close();

  f.Write({"A.TXT"}, "n");
  EXPECT_EQ(f.Read({"A.TXT"}), "n");
  EXPECT_EQ(f.Read({"RO.TXT"}), "ro");
  // Compared without sorting, so the dot entries must come first and B.TXT before the newer
  // NEW.REM.
  EXPECT_EQ(f.Names({"DIR"}), (std::vector<std::string>{".", "..", "B.TXT", "NEW.REM"}));
}

TYPED_TEST(DriveContract, ReadingGoesOnWhereASeekPutsThePosition) {
  Fixture<TypeParam> f;
  f.Write({"A.TXT"}, "0123456789");
  auto file = f.drive.Open({"A.TXT"}, dos::OpenMode::kRead);
  ASSERT_TRUE(file.ok());
  char buffer[4] = {};
  // The buffer holds 4 bytes, so position 6 of the ten gives "6789" and going back to 2 gives
  // "2345". At 10, the end, and at 99, past it, both the seek and the read succeed, with 0 bytes.
  for (const auto& [position, expected] : std::vector<std::pair<std::uint32_t, std::string>>{
           {6, "6789"}, {2, "2345"}, {10, ""}, {99, ""}}) {
    ASSERT_TRUE((*file)->Seek(position).ok()) << position;
    const auto got = (*file)->Read(buffer);
    ASSERT_TRUE(got.ok()) << position;
    // Uses only the count just returned, as the buffer still holds bytes of the read before.
    EXPECT_EQ(std::string(buffer, *got), expected) << position;
  }
  (void)(*file)->Close();
}

TYPED_TEST(DriveContract, ReplacePutsTheNewFileInTheOldOnesPlace) {
  Fixture<TypeParam> f;
  ASSERT_TRUE(f.drive.Replace({"DIR", "B.TXT"}, {"A.TXT"}).ok());
  EXPECT_EQ(f.Read({"A.TXT"}), "b");
  // The source has gone from its directory: Replace moves the file, it does not copy it.
  EXPECT_EQ(f.Names({"DIR"}), (std::vector<std::string>{".", ".."}));
}

// The files before the first that may not go are gone; it and the ones
// after it stay.
TYPED_TEST(DriveContract, RemoveFilesStopsAtTheFirstThatMayNotGo) {
  Fixture<TypeParam> f;
  f.Write({"C.TXT"}, "c");
  // RO.TXT stands in the middle, so the result shows both sides: A.TXT is not brought back after
  // the error, and C.TXT is never reached.
  EXPECT_EQ(ErrorOf(f.drive.RemoveFiles({}, std::vector<std::string>{"A.TXT", "RO.TXT", "C.TXT"})),
            dos::DosError::kAccessDenied);
  std::vector<std::string> left = f.Names({});  // in the order the drive holds them
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"C.TXT", "DIR", "EMPTY", "RO.TXT"}));
  f.Write({"DIR", "D.TXT"}, "d");
  ASSERT_TRUE(f.drive.RemoveFiles({"DIR"}, std::vector<std::string>{"D.TXT", "B.TXT"}).ok());
  EXPECT_EQ(f.Names({"DIR"}), (std::vector<std::string>{".", ".."}));
}

// A replacement shows under its name only once committed, with the date
// and time given; one never committed leaves the old file or no file.
TYPED_TEST(DriveContract, AReplacementTakesTheTargetsPlaceOnlyWhenCommitted) {
  Fixture<TypeParam> f;
  // Packed as FAT stores it: years since 1980 from bit 9, month from bit 5, day below. 39, 7 and
  // 14 give 19968 + 224 + 14 = 20206. The time has hours from bit 11, minutes from bit 5 and
  // seconds in units of two, so the 8 means 16 seconds.
  const dos::DosTimestamp stamp{.date = (2019 - 1980) << 9 | 7 << 5 | 14,
                                .time = 13 << 11 | 5 << 5 | 8};
  struct Case {
    dos::PathComponents target;
    bool commit;
    std::optional<std::string> expected;  // nothing: no such file afterwards
  };
  // The four rows cover an existing and a new target, each once committed and once given up.
  for (const Case& c : std::vector<Case>{{{"A.TXT"}, true, "new contents"},
                                         {{"DIR", "B.TXT"}, false, "b"},
                                         {{"DIR", "NEW.TXT"}, true, "new contents"},
                                         {{"NONE.TXT"}, false, std::nullopt}}) {
    const std::string name = dos::DosPath{'A', c.target}.DirectoryText();
    // Dropping the last component gives the parent, so {"A.TXT"} becomes the root. The target must
    // have at least one component.
    const auto before = f.Names(dos::PathComponents(c.target.begin(), c.target.end() - 1));
    // 12 is the length of "new contents", the text written below.
    auto file = f.drive.OpenReplacement(c.target, 12);
    ASSERT_TRUE(file.ok()) << name;
    ASSERT_TRUE((*file)->Write("new contents").ok()) << name;
    // While the replacement is open, neither a new name nor a working file may show in the
    // directory.
    EXPECT_EQ(f.Names(dos::PathComponents(c.target.begin(), c.target.end() - 1)), before) << name;
    // What was written reads back before it is committed.
    char buffer[16] = {};
    // From position 4 there are 12 - 4 = 8 bytes left, which are "contents"; the 16-byte buffer is
    // only partly filled.
    ASSERT_TRUE((*file)->Seek(4).ok());
    EXPECT_EQ(std::string(buffer, *(*file)->Read(buffer)), "contents") << name;
    if (c.commit) {
      ASSERT_TRUE((*file)->Commit(stamp).ok()) << name;
    } else {
      // Closing without a Commit succeeds and throws away what was written.
      ASSERT_TRUE((*file)->Close().ok()) << name;
    }
    // Destroys the file object first, so the checks below see what remains once it is gone.
    file->reset();
    auto found = f.drive.Find(c.target);
    ASSERT_EQ(found.ok(), c.expected.has_value()) << name;
    // Nothing was found, as expected, so found holds no entry to look at.
    if (!c.expected) continue;
    EXPECT_EQ(f.Read(c.target), *c.expected) << name;
    if (c.commit) {
      EXPECT_EQ(found->written, stamp) << name;
    }
  }
}

TYPED_TEST(DriveContract, FormatEmptiesTheDrive) {
  Fixture<TypeParam> f;
  ASSERT_TRUE(f.drive.Format({.unconditional = true, .quick = true}).ok());
  EXPECT_EQ(f.Names({}), std::vector<std::string>{});
  auto free = f.drive.FreeBytes();
  ASSERT_TRUE(free.ok());
  EXPECT_GT(*free, 0u);
}

TEST(DosDrive, FreeSpaceIsCappedAndFormatOptionsReachTheDrive) {
  auto memory = std::make_unique<updisk::testing::MemoryDrive>();
  // Taken before the drive moves into the DosDrive; it stays valid as long as drive lives.
  updisk::testing::MemoryDrive& storage = *memory;
  dos::DosDrive drive(std::move(memory));
  // 5 << 30 is 5368709120, more than 32 bits hold, hence the 64-bit operand.
  storage.SetFreeBytes(std::uint64_t{5} << 30);
  EXPECT_EQ(*drive.FreeBytes(), dos::kMaxFreeBytes);
  // The two options get opposite values, so mixing them up on the way down would show.
  ASSERT_TRUE(drive.Format({.unconditional = true, .quick = false}).ok());
  EXPECT_TRUE(storage.lastFormat().unconditional);
  EXPECT_FALSE(storage.lastFormat().quick);
  EXPECT_EQ(storage.mediumChangeNotices(), 1);
}

// A FAT16 image with 64K clusters, as other systems format large media: it
// has more free space than DOS shows. Formatted with 32K clusters, then
// every cluster doubled, the data area with it (the file stays sparse).
void MakeImageWithLargeClusters(const fs::path& image) {
  // 1300 << 20 bytes are 2662400 sectors. In 32K clusters that makes at most 41600, which FAT16
  // can number; 16K clusters would need about twice as many, too many for it.
  constexpr std::uint64_t kBytes = std::uint64_t{1300} << 20;
  {
    auto medium = fat::CreateImageMedium(image, kBytes);
    ASSERT_TRUE(medium.ok());
    ASSERT_TRUE(fat::FormatMedium(**medium, {.quick = true}).ok());
  }
  // Opened after the block above has let go of the medium. Both in and out are given, so the
  // existing contents are kept.
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<std::uint8_t> boot(512);
  file.read(reinterpret_cast<char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
  auto layout = fat::ParseBootSector(boot, kBytes / 512);
  ASSERT_TRUE(layout.ok());
  // The doubling below rests on this: 64 sectors of 512 bytes are 32K.
  ASSERT_EQ(layout->sectorsPerCluster, 64u);
  const std::uint32_t data = layout->FirstDataSector();
  // Only the data area doubles; what lies before it keeps its place. The number of clusters stays
  // the same, so the allocation tables still fit.
  const std::uint32_t total = data + 2 * (layout->totalSectors - data);
  // Byte 13 of a FAT boot sector holds the sectors per cluster: 128 * 512 is 64K. Offset 32 holds
  // the 32-bit sector total, which must grow with it.
  boot[13] = 128;
  fat::Put32(boot, 32, total);
  // The read left the position at 512, so without this the sector would be written behind the old
  // one.
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(boot.data()), static_cast<std::streamsize>(boot.size()));
  // Closed first, so the new boot sector is in the file before its size is changed.
  file.close();
  fs::resize_file(image, std::uint64_t{total} * 512);
}

TEST(DosDrive, AnImageWithMoreFreeSpaceThanDosShowsReadsAsTheCap) {
  updisk::testing::Workspace workspace;
  const fs::path image = workspace.root() / "LARGE.IMG";
  // An ASSERT inside the helper leaves only the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(MakeImageWithLargeClusters(image));
  dos::DosDrive drive(std::make_unique<fat::ImageDrive>(image, fat::ImageDrive::Kind::kImageFile));
  // Asks the drive beneath the DOS layer, which reports the real figure. It has to lie above the
  // cap, or the last check would prove nothing.
  auto below = drive.storage().FreeBytes();
  ASSERT_TRUE(below.ok());
  EXPECT_GT(*below, std::uint64_t{dos::kMaxFreeBytes} + 1);
  EXPECT_EQ(*drive.FreeBytes(), dos::kMaxFreeBytes);
}

}  // namespace
}  // namespace updisk::system
