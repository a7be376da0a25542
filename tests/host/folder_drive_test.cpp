/*
 * Exercises a host folder served as a DOS drive, through a DosDrive that owns a FolderDrive. A
 * test lays out files, links, modes or mounts on the host side, calls the DOS side with upper-case
 * path components, then checks the DOS error or result and what the host holds afterwards.
 * Checking both sides matters because a call can report the right error and still have changed the
 * folder. Cases that need other process rights or a mount run in a forked child, which reports
 * through its exit code.
 */
#include "host/folder_drive.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos_drive.h"
#include "dos/dos_time.h"
#include "e2e/e2e_support.h"
#include "fakes/root_rights.h"

namespace updisk::host {
namespace {

namespace fs = std::filesystem;

class FolderDriveTest : public ::testing::Test {
 protected:
  FolderDriveTest()
      : folder_(workspace_.MakeFolder("drive")), drive_(std::make_unique<FolderDrive>(folder_)) {}

  // A failed listing records a test failure but does not end the test, and the caller then gets an
  // empty vector. The order is the one the drive gives, so callers that expect several names sort
  // them first.
  std::vector<std::string> Names(const dos::PathComponents& directory) {
    auto entries = drive_.List(directory);
    EXPECT_TRUE(entries.ok());
    std::vector<std::string> names;
    if (entries) {
      for (const auto& entry : *entries) names.push_back(entry.name);
    }
    return names;
  }

  // Reads blocks of up to 64 bytes until a read gives 0 bytes. A read error ends the loop the same
  // way and returns what came before it, so it shows up in the caller's comparison as missing
  // content.
  std::string ReadAll(dos::DriveFile& file) {
    std::string bytes;
    char buffer[64];
    for (;;) {
      auto got = file.Read(buffer);
      if (!got || *got == 0) return bytes;
      bytes.append(buffer, *got);
    }
  }

  // Members are built in the order declared here: the folder is made in the workspace and the
  // drive is given the folder, so moving one above what it depends on would use an object not yet
  // constructed.
  testing::Workspace workspace_;
  fs::path folder_;
  dos::DosDrive drive_;
};

TEST_F(FolderDriveTest, MatchesHostNamesWithoutRegardToCase) {
  workspace_.WriteFile("drive/App/ReadMe.txt", "hello");
  auto entry = drive_.Find({"APP", "README.TXT"});
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->name, "README.TXT");
  EXPECT_EQ(entry->size, 5u);
  auto file = drive_.Open({"APP", "README.TXT"}, dos::OpenMode::kRead);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(ReadAll(**file), "hello");
  // The host's own spelling comes back, "App" and not "APP", since a host path must match the real
  // name on a case-sensitive file system.
  EXPECT_EQ(drive_.HostFolder({"APP"}), folder_ / "App");
  // Only a directory that is there has a host folder.
  EXPECT_FALSE(drive_.HostFolder({"APP", "README.TXT"}).has_value());
  EXPECT_FALSE(drive_.HostFolder({"APP", "NONE"}).has_value());
  EXPECT_FALSE(drive_.HostFolder({"NONE", "APP"}).has_value());
}

// Under SOURCE_DATE_EPOCH a file made or emptied and closed unwritten is
// dated as a written one is, as an image's entry is when it is made.
TEST_F(FolderDriveTest, FilesMadeOrEmptiedWithoutWritingAreDatedBySourceDateEpoch) {
  constexpr std::time_t kEpoch = 1700000000;
  ::setenv(dos::kSourceDateEpochVariable, std::to_string(kEpoch).c_str(), 1);
  // OLD.TXT exists beforehand, so opening it for writing empties a file, while opening NEW.TXT
  // makes one; both paths must set the date.
  workspace_.WriteFile("drive/OLD.TXT", "old");
  auto made = drive_.Open({"NEW.TXT"}, dos::OpenMode::kWrite);
  auto emptied = drive_.Open({"OLD.TXT"}, dos::OpenMode::kWrite);
  const bool closed =
      made.ok() && emptied.ok() && (*made)->Close().ok() && (*emptied)->Close().ok();
  ::unsetenv(dos::kSourceDateEpochVariable);
  // Asserted once the variable is unset again: a failed ASSERT returns from the test at once and
  // would leave the variable set for the tests that follow in this process.
  ASSERT_TRUE(closed);
  for (const char* name : {"NEW.TXT", "OLD.TXT"}) {
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mtime, kEpoch) << name;
  }
}

TEST_F(FolderDriveTest, CreatedFilesAndDirectoriesGetUpperCaseNames) {
  ASSERT_TRUE(drive_.MakeDirectory({"SUB"}).ok());
  auto file = drive_.Open({"SUB", "NEW.TXT"}, dos::OpenMode::kWrite);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write("data").ok());
  ASSERT_TRUE((*file)->Close().ok());
  // The host path is checked in capitals, so on a case-sensitive host a file made under a
  // lower-case name would not be found.
  EXPECT_EQ(workspace_.ReadFile("drive/SUB/NEW.TXT"), "data");
  ASSERT_TRUE(drive_.Rename({"SUB", "NEW.TXT"}, {"SUB", "OLD.TXT"}).ok());
  EXPECT_TRUE(workspace_.Exists("drive/SUB/OLD.TXT"));
  // No file is ever created under a wild card or a cut name.
  EXPECT_EQ(drive_.Open({"*.TXT"}, dos::OpenMode::kWrite).error(), dos::DosError::kInvalidName);
}

// Of seven host entries two are listed. The others begin with a dot, have more than 8 characters
// before the dot or more than 3 after it, or contain a plus sign.
TEST_F(FolderDriveTest, HostNamesThatAreNoShortNamesAreInvisible) {
  workspace_.WriteFile("drive/.profile", "");
  workspace_.WriteFile("drive/longfilename.txt", "");
  workspace_.WriteFile("drive/page.html", "");
  workspace_.WriteFile("drive/a+b", "");
  workspace_.WriteFile("drive/u.bat", "");
  workspace_.MakeFolder("drive/lost+found");
  workspace_.MakeFolder("drive/Sub");
  auto names = Names({});
  std::sort(names.begin(), names.end());  // the host's order is its own
  EXPECT_EQ(names, (std::vector<std::string>{"SUB", "U.BAT"}));
  // An empty subdirectory still lists its two dot entries, which the listing of the root above
  // does not have.
  EXPECT_EQ(Names({"SUB"}), (std::vector<std::string>{".", ".."}));
  // LONGFILE.TXT and PAGE.HTM are the host names cut to 8 and 3 characters. The drive does not
  // match by cutting, so neither finds the longer file.
  EXPECT_EQ(drive_.Find({"LONGFILE.TXT"}).error(), dos::DosError::kFileNotFound);
  EXPECT_EQ(drive_.Find({"PAGE.HTM"}).error(), dos::DosError::kFileNotFound);
  // Creating the cut name makes a new file; the long one is left alone.
  ASSERT_TRUE(drive_.Open({"LONGFILE.TXT"}, dos::OpenMode::kWrite).ok());
  EXPECT_TRUE(workspace_.Exists("drive/longfilename.txt"));
}

// Host names are UTF-8; the DOS names are the code page 437 bytes of the
// same characters (\x81 is u with diaeresis, \x9a its capital, \x84 a
// with diaeresis), and a name made in DOS gets the UTF-8 host name back.
TEST_F(FolderDriveTest, HostNamesInUtf8AreTheCodePageCharactersTheyStandFor) {
  workspace_.WriteFile("drive/m\xc3\xbcll.txt", "m");
  workspace_.WriteFile("drive/\xe6\x97\xa5\xe6\x9c\xac.txt", "");  // no such characters
  // The literal is split because b and e are hexadecimal digits and would otherwise be taken into
  // the \xfc escape. The same holds for the names below that go on with B.
  workspace_.WriteFile(
      "drive/\xfc"
      "ber.txt",
      "");  // no UTF-8
  // The letters a to z are raised to capitals, but the host's small u with diaeresis stays \x81
  // and does not become \x9a.
  EXPECT_EQ(Names({}), std::vector<std::string>{"M\x81LL.TXT"});
  auto file = drive_.Open({"M\x81LL.TXT"}, dos::OpenMode::kRead);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(ReadAll(**file), "m");

  ASSERT_TRUE(drive_
                  .Open({"\x81"
                         "BER.TXT"},
                        dos::OpenMode::kWrite)
                  .ok());
  ASSERT_TRUE(drive_
                  .MakeDirectory({"\x9a"
                                  "BUNG"})
                  .ok());
  // The handle opened for reading above is still open here, so the rename also has to work while
  // the file is in use.
  ASSERT_TRUE(drive_.Rename({"M\x81LL.TXT"}, {"\x84RGER.TXT"}).ok());
  EXPECT_TRUE(
      workspace_.Exists("drive/\xc3\xbc"
                        "BER.TXT"));
  EXPECT_TRUE(fs::is_directory(folder_ / "\xc3\x9c"
                                         "BUNG"));
  EXPECT_EQ(workspace_.ReadFile("drive/\xc3\xa4RGER.TXT"), "m");
  EXPECT_EQ(drive_.HostFolder({"\x9a"
                               "BUNG"}),
            folder_ /
                "\xc3\x9c"
                "BUNG");
}

// Root passes the kernel's permission check on a file of mode 0444, so the refusals below must
// come from the drive looking at the mode itself.
TEST_F(FolderDriveTest, ReadOnlyIsTheOwnerWriteBitEvenForRoot) {
  workspace_.WriteFile("drive/locked.txt", "keep");
  ::chmod((folder_ / "locked.txt").c_str(), 0444);
  auto entry = drive_.Find({"LOCKED.TXT"});
  ASSERT_TRUE(entry.ok());
  EXPECT_TRUE(entry->readOnly);
  EXPECT_EQ(drive_.Remove({"LOCKED.TXT"}).error(), dos::DosError::kAccessDenied);
  EXPECT_EQ(drive_.Open({"LOCKED.TXT"}, dos::OpenMode::kWrite).error(),
            dos::DosError::kAccessDenied);
  // Opening for reading and writing succeeds on a read-only file and the refusal comes at the
  // write; opening for writing alone is refused at once, before the file could be emptied.
  auto file = drive_.Open({"LOCKED.TXT"}, dos::OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE((*file)->readOnly());
  EXPECT_EQ((*file)->Write("x").error(), dos::DosError::kAccessDenied);
  EXPECT_EQ(workspace_.ReadFile("drive/locked.txt"), "keep");
}

TEST_F(FolderDriveTest, OpenModes) {
  EXPECT_EQ(drive_.Open({"MISSING.TXT"}, dos::OpenMode::kRead).error(),
            dos::DosError::kFileNotFound);
  // A missing directory on the way gives a different error from a missing file at the end of the
  // path.
  EXPECT_EQ(drive_.Open({"NODIR", "X.TXT"}, dos::OpenMode::kWrite).error(),
            dos::DosError::kPathNotFound);
  workspace_.MakeFolder("drive/dir");
  EXPECT_EQ(drive_.Open({"DIR"}, dos::OpenMode::kRead).error(), dos::DosError::kAccessDenied);

  // Opening for reading and writing makes a file that is not there, as opening for writing does.
  auto created = drive_.Open({"NEW.REM"}, dos::OpenMode::kReadWrite);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*(*created)->Length(), 0u);
  EXPECT_TRUE(workspace_.Exists("drive/NEW.REM"));

  // The old content has 25 bytes and the new one 3, so without truncation 22 old bytes would
  // remain behind "new". The file also keeps its lower-case host name.
  workspace_.WriteFile("drive/old.txt", "a much longer old content");
  auto rewritten = drive_.Open({"OLD.TXT"}, dos::OpenMode::kWrite);
  ASSERT_TRUE(rewritten.ok());
  ASSERT_TRUE((*rewritten)->Write("new").ok());
  ASSERT_TRUE((*rewritten)->Close().ok());
  EXPECT_EQ(workspace_.ReadFile("drive/old.txt"), "new");
}

TEST_F(FolderDriveTest, MissingFolderIsADriveWithoutDiskette) {
  // Building the drive on a path that does not exist is allowed; the absence is reported by each
  // call that needs the medium.
  dos::DosDrive missing(std::make_unique<FolderDrive>(workspace_.root() / "nothing"));
  EXPECT_EQ(missing.CheckMedium().error(), dos::DosError::kNotReady);
  EXPECT_EQ(missing.List({}).error(), dos::DosError::kNotReady);
  EXPECT_EQ(missing.Open({"X"}, dos::OpenMode::kWrite).error(), dos::DosError::kNotReady);
  EXPECT_FALSE(missing.HostFolder({}).has_value());
  // Formatting it makes nothing: there is no diskette to format.
  EXPECT_EQ(missing.Format().error(), dos::DosError::kNotReady);
  EXPECT_FALSE(fs::exists(workspace_.root() / "nothing"));
  // A regular file is an image this drive cannot read.
  workspace_.WriteFile("disk.img", "");
  EXPECT_EQ(FolderDrive(workspace_.root() / "disk.img").CheckMedium().error(),
            dos::DosError::kUnknownMedia);
}

TEST_F(FolderDriveTest, UnreadableFolderIsAnUnreadableDiskette) {
  ::chmod(folder_.c_str(), 0);
  // In a child, so that this process keeps its capabilities.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Code 2 marks a failed setup and 1 a wrong answer. The child leaves by _exit so that the
    // fixture's destructors and the exit handlers copied from the parent do not run a second time.
    if (!testing::GiveUpRootFileRights()) ::_exit(2);
    const dos::Status medium = drive_.CheckMedium();
    ::_exit(!medium && medium.error() == dos::DosError::kReadFault ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::chmod(folder_.c_str(), 0755);
  // Checked after the folder's mode is restored, because a failed ASSERT returns from the test and
  // would leave the folder closed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the capabilities could not be given up";
}

TEST_F(FolderDriveTest, LinksLeadingOutOfTheFolderAreInvisible) {
  workspace_.WriteFile("outside/secret.txt", "secret");
  workspace_.WriteFile("drive/inside.txt", "inside");
  fs::create_symlink(workspace_.root() / "outside", folder_ / "out");
  fs::create_symlink(workspace_.root() / "outside/secret.txt", folder_ / "secret.txt");
  // What counts is where a link leads, not how it is written: this target is an absolute path, but
  // it lies inside the folder, so ALIAS.TXT is visible.
  fs::create_symlink(folder_ / "inside.txt", folder_ / "alias.txt");
  // A plain open with O_CREAT follows a dangling link and creates its target, which is what the
  // write attempt below must not do.
  fs::create_symlink(folder_ / "gone.txt", folder_ / "DANGLING.TXT");
  EXPECT_EQ(drive_.Find({"OUT"}).error(), dos::DosError::kFileNotFound);
  // Used as a directory on the way, the hidden link gives path not found; as the last component,
  // above, it gives file not found.
  EXPECT_EQ(drive_.Find({"OUT", "SECRET.TXT"}).error(), dos::DosError::kPathNotFound);
  EXPECT_EQ(drive_.Open({"SECRET.TXT"}, dos::OpenMode::kRead).error(),
            dos::DosError::kFileNotFound);
  EXPECT_EQ(drive_.Open({"DANGLING.TXT"}, dos::OpenMode::kRead).error(),
            dos::DosError::kFileNotFound);
  // Writing under the dangling link's name never creates its target.
  EXPECT_FALSE(drive_.Open({"DANGLING.TXT"}, dos::OpenMode::kWrite).ok());
  EXPECT_FALSE(fs::exists(folder_ / "gone.txt"));
  auto alias = drive_.Open({"ALIAS.TXT"}, dos::OpenMode::kRead);
  ASSERT_TRUE(alias.ok());
  EXPECT_EQ(ReadAll(**alias), "inside");
}

TEST_F(FolderDriveTest, FormatEmptiesTheFolderWithoutFollowingLinks) {
  workspace_.WriteFile("outside/keep.txt", "keep");
  workspace_.WriteFile("drive/a.txt", "");
  // Format works on host entries, not on the DOS listing: a name DOS cannot see must go too, or
  // the folder would not be empty.
  workspace_.WriteFile("drive/.hidden", "");
  workspace_.WriteFile("drive/Sub/deep/x.txt", "");
  fs::create_symlink(workspace_.root() / "outside", folder_ / "link");
  ASSERT_TRUE(drive_.Format().ok());
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_EQ(workspace_.ReadFile("outside/keep.txt"), "keep");
}

// In a child with a mount namespace of its own, so the mount goes with it:
// 0 when format left the mounted folder alone, 2 when no mount could be made.
int FormatOverABindMount(dos::DosDrive& drive, const fs::path& outside,
                         const fs::path& mountPoint) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Root can make a mount namespace directly. Otherwise a new user namespace is tried with it,
    // which gives the child the mount rights inside that namespace.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
    // Mounts may be shared between namespaces, so they are made private first; otherwise the bind
    // mount could spread back to the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(outside.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(2);
    }
    const dos::Status formatted = drive.Format();
    const bool refused = !formatted && formatted.error() == dos::DosError::kAccessDenied;
    ::_exit(refused && fs::exists(outside / "keep.txt") ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

TEST_F(FolderDriveTest, FormatNeverDescendsIntoAMountPoint) {
  workspace_.WriteFile("outside/keep.txt", "keep");
  workspace_.WriteFile("drive/a.txt", "");
  // Both folders lie in the workspace, so the bind mount shows the same device number as the drive
  // folder, and comparing device numbers alone would not reveal the boundary.
  const fs::path mountPoint = workspace_.MakeFolder("drive/mnt");
  const int result = FormatOverABindMount(drive_, workspace_.root() / "outside", mountPoint);
  if (result == 2)
    GTEST_SKIP() << "needs root or user namespaces: a mount namespace for a bind mount";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(workspace_.ReadFile("outside/keep.txt"), "keep");
  // The refusal concerns the mount point; the ordinary file beside it is removed all the same, so
  // a failed format may have deleted files.
  EXPECT_FALSE(workspace_.Exists("drive/a.txt"));
}

TEST_F(FolderDriveTest, RenameAndRemoveErrors) {
  workspace_.WriteFile("drive/a.txt", "");
  workspace_.WriteFile("drive/b.txt", "");
  // The host's rename would silently replace an existing target, so the drive has to refuse this
  // itself.
  EXPECT_EQ(drive_.Rename({"A.TXT"}, {"B.TXT"}).error(), dos::DosError::kFileExists);
  EXPECT_EQ(drive_.Rename({"C.TXT"}, {"D.TXT"}).error(), dos::DosError::kFileNotFound);
  EXPECT_EQ(drive_.Remove({"C.TXT"}).error(), dos::DosError::kFileNotFound);
  workspace_.MakeFolder("drive/sub");
  EXPECT_EQ(drive_.Remove({"SUB"}).error(), dos::DosError::kAccessDenied);
  ASSERT_TRUE(drive_.RemoveDirectory({"SUB"}).ok());
  auto free = drive_.FreeBytes();
  ASSERT_TRUE(free.ok());
  // The limit is 2^31 - 1; a host disk with more room must still be reported within it.
  EXPECT_LE(*free, 2147483647u);
}

// Several files of one directory go in one call, by their host names, in
// the order given; the first that fails stops it there, and the ones before
// it stay removed. (Read-only files are refused above the drive.)
TEST_F(FolderDriveTest, RemoveFilesGoesInOrderAndStopsAtTheFirstThatFails) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    dos::DosError error;  // kNone: all removed
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"all", {"A.TXT", "LINK.TXT", "B.TXT"}, dos::DosError::kNone, {"C.TXT", "SUB"}},
      {"directory",
       {"A.TXT", "SUB", "B.TXT"},
       dos::DosError::kAccessDenied,
       {"B.TXT", "C.TXT", "LINK.TXT", "SUB"}},
      {"missing",
       {"A.TXT", "NONE.TXT", "B.TXT"},
       dos::DosError::kFileNotFound,
       {"B.TXT", "C.TXT", "LINK.TXT", "SUB"}},
  };
  for (const Case& test : cases) {
    // The folder itself goes too, and writing the first file makes it again, so no case sees what
    // the one before it left.
    fs::remove_all(folder_);
    workspace_.WriteFile("drive/a.txt", "");  // host names in any case
    workspace_.WriteFile("drive/B.TXT", "");
    workspace_.WriteFile("drive/C.TXT", "target");
    workspace_.MakeFolder("drive/SUB");
    fs::create_symlink("C.TXT", folder_ / "LINK.TXT");  // the link goes, never its target
    // In the "directory" case a.txt is removed, SUB is refused as a directory, and B.TXT is never
    // reached, which leaves B.TXT, C.TXT, LINK.TXT and SUB.
    const dos::Status removed = drive_.RemoveFiles({}, test.names);
    EXPECT_EQ(removed.ok() ? dos::DosError::kNone : removed.error(), test.error) << test.what;
    std::vector<std::string> left = Names({});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, test.left) << test.what;
    EXPECT_EQ(workspace_.ReadFile("drive/C.TXT"), "target") << test.what;
  }
  workspace_.WriteFile("drive/SUB/inner.txt", "");
  EXPECT_TRUE(drive_.RemoveFiles({"SUB"}, std::vector<std::string>{"INNER.TXT"}).ok());
  EXPECT_FALSE(workspace_.Exists("drive/SUB/inner.txt"));
  // With the folder gone the error is that of a drive without a diskette, not that of a missing
  // file.
  fs::remove_all(folder_);
  EXPECT_EQ(drive_.RemoveFiles({}, std::vector<std::string>{"X.TXT"}).error(),
            dos::DosError::kNotReady);
}

// a.txt, A.TXT, A.txt and a link a.TXT are one DOS file: deleting it, by
// name or as one of DEL *.*'s, deletes them all, so that none takes its
// place and is shipped; also while a command keeps the directory's names.
// What the link leads to stays.
TEST_F(FolderDriveTest, DeletingAFileDeletesEveryHostFileOfItsName) {
  for (const bool inCommand : {false, true}) {
    for (const bool byPattern : {false, true}) {
      const std::string what =
          std::string(byPattern ? "RemoveFiles" : "Remove") + (inCommand ? " in a command" : "");
      fs::remove_all(folder_);
      // Each file holds its own host name as content, so the last check can tell that b.txt is
      // untouched although a.TXT links to it.
      for (const char* name : {"a.txt", "A.TXT", "A.txt", "b.txt"}) {
        workspace_.WriteFile(std::string("drive/") + name, name);
      }
      fs::create_symlink("b.txt", folder_ / "a.TXT");
      // Begun before the first listing, so the names read there may be kept; the listing after the
      // deletion must then no longer show A.TXT.
      if (inCommand) drive_.storage().BeginCommand();
      // Five host entries, four spellings of A.TXT and b.txt, appear as two DOS names.
      EXPECT_EQ(Names({}).size(), 2u) << what;
      const dos::Status removed = byPattern
                                      ? drive_.RemoveFiles({}, std::vector<std::string>{"A.TXT"})
                                      : drive_.Remove({"A.TXT"});
      EXPECT_TRUE(removed.ok()) << what;
      EXPECT_EQ(Names({}), std::vector<std::string>{"B.TXT"}) << what;
      if (inCommand) drive_.storage().EndCommand();
      std::vector<std::string> left;
      // Read from the host directly, because the DOS listing shows one name for all spellings and
      // could not tell how many host files remain.
      for (const auto& entry : fs::directory_iterator(folder_)) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{"b.txt"}) << what;
      EXPECT_EQ(workspace_.ReadFile("drive/b.txt"), "b.txt") << what;
    }
  }
}

}  // namespace
}  // namespace updisk::host
