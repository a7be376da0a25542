/*
 * Checks how DOS drives mapped to host folders behave: where a session starts, how the current
 * drive and directories change, that paths stay in the drive's folder, and when a drive or
 * directory lies within another drive. Each test builds folders in its own workspace, maps them to
 * letters and compares the answers. The mount tests make the system inside a callback that runs
 * with the mounts in place. The last tests make it from the environment and the working directory,
 * so these must be set first.
 */
#include "system/dos_system.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/e2e_support.h"
#include "fakes/mount_namespace.h"

namespace updisk::system {
namespace {

namespace fs = std::filesystem;

class DosSystemTest : public ::testing::Test {
 protected:
  DosSystem Make(const std::vector<DriveMapping>& mappings) {
    return DosSystem(DriveTable::FromMappings(mappings));
  }
  std::string Current(const DosSystem& dos) {
    return dos::DosPath{dos.currentDrive(), dos.CurrentDirectory(dos.currentDrive())}.ToString();
  }
  testing::Workspace workspace_;
};

TEST_F(DosSystemTest, StartsInTheDeepestDriveHoldingTheStartDirectory) {
  const fs::path c = workspace_.MakeFolder("build");
  const fs::path d = workspace_.MakeFolder("build/Deep");
  workspace_.MakeFolder("build/App/Sub");
  workspace_.MakeFolder("build/Deep/Work");
  // The name has more than eight characters and so is no DOS name; x below it would be one, but
  // cannot be reached past it.
  workspace_.MakeFolder("build/App/long-folder-name/x");
  workspace_.MakeFolder("elsewhere");
  struct Case {
    fs::path start;
    std::vector<DriveMapping> drives;
    std::string current;
  };
  // A start folder inside two drives goes to the one whose folder is deeper: build/Deep/Work is
  // D:\WORK, not C:\DEEP\WORK. When no drive holds it, C: is chosen even if A: exists, and without
  // C: the first of B: and E: is.
  const Case cases[] = {
      {c / "App/Sub", {{'C', c}, {'D', d}}, "C:\\APP\\SUB"},
      {d / "Work", {{'C', c}, {'D', d}}, "D:\\WORK"},
      {c, {{'C', c}}, "C:\\"},
      // A folder the drive cannot show ends the current directory there.
      {c / "App/long-folder-name/x", {{'C', c}}, "C:\\APP"},
      {workspace_.root() / "elsewhere", {{'A', d}, {'C', c}}, "C:\\"},
      {workspace_.root() / "elsewhere", {{'B', d}, {'E', c}}, "B:\\"},
  };
  for (const auto& test : cases) {
    DosSystem dos = Make(test.drives);
    dos.StartIn(test.start);
    EXPECT_EQ(Current(dos), test.current) << test.start;
    // Only the current drive takes a directory from the start folder; the others begin at their
    // root.
    for (char letter : dos.drives().Letters()) {
      if (letter != dos.currentDrive()) {
        EXPECT_TRUE(dos.CurrentDirectory(letter).empty());
      }
    }
  }
}

TEST_F(DosSystemTest, ChangesDirectoriesAndDrives) {
  const fs::path c = workspace_.MakeFolder("c");
  workspace_.MakeFolder("c/app/sub");
  workspace_.WriteFile("c/app/file.txt", "");
  const fs::path a = workspace_.MakeFolder("a");
  DosSystem dos = Make({{'C', c}, {'A', a}});
  dos.StartIn(c);
  ASSERT_TRUE(dos.ChangeDirectory("\\App").ok());
  ASSERT_TRUE(dos.ChangeDirectory("sub").ok());
  EXPECT_EQ(Current(dos), "C:\\APP\\SUB");
  EXPECT_EQ(dos.CurrentHostFolder(), c / "app/sub");
  // A file is no directory, so it fails just as a missing path does. After the three failures the
  // drive and directory are unchanged.
  EXPECT_EQ(dos.ChangeDirectory("\\app\\file.txt").error(), dos::DosError::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("\\nothing").error(), dos::DosError::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("q:\\").error(), dos::DosError::kInvalidDrive);
  EXPECT_EQ(Current(dos), "C:\\APP\\SUB");

  ASSERT_TRUE(dos.ChangeDrive('a').ok());
  EXPECT_EQ(Current(dos), "A:\\");
  EXPECT_EQ(dos.ChangeDrive('Q').error(), dos::DosError::kInvalidDrive);
  // Each drive keeps its own current directory.
  auto resolved = dos.Resolve("c:x.txt");
  // A: is current now, yet c:x.txt without a backslash starts from C:'s own directory, \APP\SUB.
  // The file need not exist for the path to resolve.
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->path.ToString(), "C:\\APP\\SUB\\X.TXT");
  EXPECT_EQ(dos.Resolve("q:x").error(), dos::DosError::kInvalidDrive);
  EXPECT_EQ(dos.Resolve("a+b").error(), dos::DosError::kInvalidName);
}

TEST_F(DosSystemTest, NoPathReachesOutsideTheDriveFolder) {
  workspace_.WriteFile("secret.txt", "secret");
  const fs::path c = workspace_.MakeFolder("c");
  DosSystem dos = Make({{'C', c}});
  dos.StartIn(c);
  // A .. at the root stays at the root, so each path resolves to C:\SECRET.TXT. The host has
  // secret.txt one level above the drive's folder, and Find must not see it.
  for (std::string path : {"\\..\\..\\secret.txt", "..\\secret.txt", "c:..\\..\\secret.txt"}) {
    auto resolved = dos.Resolve(path);
    ASSERT_TRUE(resolved.ok()) << path;
    EXPECT_EQ(resolved->path.ToString(), "C:\\SECRET.TXT");
    EXPECT_EQ(resolved->drive->Find(resolved->path.components).error(),
              dos::DosError::kFileNotFound);
  }
}

TEST_F(DosSystemTest, ADriveLiesWithinAnotherWhenItsFolderIsOrIsInsideTheOthers) {
  const fs::path c = workspace_.MakeFolder("c");
  workspace_.MakeFolder("c/app");
  workspace_.MakeFolder("a");
  // Its path begins with the text of C:'s folder path but is a sibling, so the comparison must go
  // by whole folder names, not by text.
  workspace_.MakeFolder("cc");
  fs::create_directory_symlink(c, workspace_.root() / "link");
  // D: is a link to C:'s folder and H: reaches it through a .. step, so both count as that folder:
  // C: and D: lie within each other.
  DosSystem dos = Make({{'C', c},
                        {'D', workspace_.root() / "link"},
                        {'E', c / "app"},
                        {'F', workspace_.root()},
                        {'A', workspace_.root() / "a"},
                        {'G', workspace_.root() / "cc"},
                        {'H', c / "app/../"}});
  struct Case {
    char inner;
    char outer;
    bool within;
  };
  // Within includes equal, takes small letters, and is one-way for a real subfolder: E: lies
  // within C:, not C: within E:. An unmapped letter gives false, even Z: against itself.
  const Case cases[] = {
      {'C', 'C', true},  {'c', 'C', true},  {'C', 'D', true},  {'D', 'C', true},  {'E', 'C', true},
      {'C', 'E', false}, {'C', 'F', true},  {'F', 'C', false}, {'A', 'C', false}, {'C', 'A', false},
      {'G', 'C', false}, {'C', 'G', false}, {'H', 'C', true},  {'Z', 'Z', false}, {'C', 'Z', false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(dos.DriveLiesWithin(test.inner, test.outer), test.within)
        << test.inner << " within " << test.outer;
  }
}
// A diskette drive whose folder is the application's directory, or holds
// it, would kill or format the archives.
TEST_F(DosSystemTest, ADirectoryLiesWithinADriveWhoseFolderIsOrHoldsIt) {
  const fs::path c = workspace_.MakeFolder("c");
  workspace_.MakeFolder("c/app/sub");
  workspace_.WriteFile("c/app/NAME1.ZIP", "");
  workspace_.MakeFolder("a");
  fs::create_directory_symlink(c / "app", workspace_.root() / "applink");
  // N: points to a folder this test never makes; a mapping does not need its folder to exist.
  DosSystem dos = Make({{'C', c},
                        {'E', c / "app"},
                        {'L', workspace_.root() / "applink"},
                        {'S', c / "app/sub"},
                        {'A', workspace_.root() / "a"},
                        {'N', c / "app/new"}});
  struct Case {
    const char* directory;
    char outer;
    bool within;
  };
  // The first argument must name an existing directory: a missing one, a file, a bad name or an
  // unmapped drive gives false. The direction matters: C:\APP holds S:'s folder but does not lie
  // within it.
  const Case cases[] = {
      {"C:\\APP", 'E', true},
      {"c:\\app\\", 'E', true},
      {"C:\\APP", 'L', true},
      {"C:\\APP\\SUB", 'E', true},
      {"C:\\APP\\SUB", 'L', true},
      // A diskette folder inside the application's directory is a drive of
      // its own, made or not.
      {"C:\\APP", 'S', false},
      {"C:\\APP", 'N', false},
      {"C:\\APP", 'A', false},
      {"C:\\", 'E', false},
      {"C:\\NOTHERE", 'C', false},
      {"C:\\APP\\NAME1.ZIP", 'E', false},
      {"C:\\A+B", 'C', false},
      {"Z:\\APP", 'E', false},
      {"C:\\APP", 'Z', false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(dos.DirectoryLiesWithin(test.directory, test.outer), test.within)
        << test.directory << " within " << test.outer;
  }
}

// A bind mount shows a folder under another path: a drive there is the
// folder's drive, whatever its path says.
TEST_F(DosSystemTest, AFolderSeenThroughABindMountIsTheFolderItShows) {
  const fs::path c = workspace_.MakeFolder("c");
  workspace_.MakeFolder("c/app");
  const fs::path a = workspace_.MakeFolder("a");
  const fs::path b = workspace_.MakeFolder("b");
  const fs::path d = workspace_.MakeFolder("d");
  const fs::path e = workspace_.MakeFolder("e");
  // Both the mount point and the folder it shows have a blank, which Linux writes in its mount
  // table as an octal escape.
  const fs::path g = workspace_.MakeFolder("g h");
  workspace_.MakeFolder("c/sub dir");
  // Each pair is the folder shown and then the place it is mounted: a shows c, b the whole
  // workspace, d shows c/app and g shows c/sub dir.
  const auto mounts = {std::pair{c, a}, std::pair{workspace_.root(), b}, std::pair{c / "app", d},
                       std::pair{c / "sub dir", g}};
  const auto run = testing::WithBindMounts(mounts, [&] {
    // The drives are made while the mounts are in place. F: is not a mount itself but a path
    // through one: a/app is really c/app, so F: and D: are the same folder.
    DosSystem dos =
        Make({{'C', c}, {'A', a}, {'B', b}, {'D', d}, {'E', e}, {'F', a / "app"}, {'G', g}});
    struct Case {
      char inner;
      char outer;
      bool within;
    };
    const Case cases[] = {
        {'C', 'A', true},  {'A', 'C', true},  {'C', 'B', true},  {'F', 'C', true},
        {'D', 'C', true},  {'D', 'A', true},  {'D', 'F', true},  {'F', 'D', true},
        {'G', 'C', true},  {'G', 'A', true},  {'C', 'G', false}, {'D', 'G', false},
        {'C', 'D', false}, {'C', 'F', false}, {'B', 'A', false}, {'E', 'A', false},
    };
    bool held = true;
    for (const Case& test : cases) {
      const bool within = dos.DriveLiesWithin(test.inner, test.outer);
      EXPECT_EQ(within, test.within) << test.inner << " within " << test.outer;
      held = held && within == test.within;
    }
    // The application's directory seen through a mount of it.
    held = held && dos.DirectoryLiesWithin("C:\\APP", 'D') &&
           dos.DirectoryLiesWithin("A:\\APP", 'D') && !dos.DirectoryLiesWithin("C:\\", 'D');
    return held;
  });
  // A machine that does not allow the mounts skips the test; a case that fails inside them must
  // still fail it.
  if (run == testing::MountedRun::kNoMounts)
    GTEST_SKIP() << "needs root or user namespaces: a mount namespace for bind mounts";
  EXPECT_EQ(run, testing::MountedRun::kHeld);
}

// An overlay shows the contents of its upper and lower folders: a drive
// on it is those folders' drive too, and they are its, so a kill on one
// deletes the other's files.
TEST_F(DosSystemTest, AnOverlayIsTheFoldersItShows) {
  // An overlay's folders may not hold its mount point: C:'s folder lies
  // one below the workspace, in a folder whose blank the mount table
  // writes as an escape.
  const fs::path c = workspace_.MakeFolder("the source/c");
  workspace_.MakeFolder("the source/c/app");
  const fs::path other = workspace_.MakeFolder("other");
  const fs::path lower = workspace_.MakeFolder("lower");
  // overlayfs wants an empty work folder on the same file system as the upper folder, one for each
  // writable overlay.
  const fs::path work = workspace_.MakeFolder("work");
  const fs::path work2 = workspace_.MakeFolder("work2");
  const fs::path upper = workspace_.MakeFolder("upper");
  const fs::path overUpper = workspace_.MakeFolder("a");        // upper: C:'s folder
  const fs::path overLower = workspace_.MakeFolder("b");        // lower: C:'s folder
  const fs::path overParent = workspace_.MakeFolder("p");       // upper: what holds C:'s
  const fs::path overOther = workspace_.MakeFolder("o");        // neither
  const fs::path overApplication = workspace_.MakeFolder("e");  // lower: C:\APP
  const fs::path work3 = workspace_.MakeFolder("work3");
  const fs::path upper3 = workspace_.MakeFolder("upper3");
  // Each entry is the upper folder, the lower folders, the work folder and the mount point. The
  // third and fifth have no upper and no work folder, so they are read-only and their first lower
  // folder is the top layer.
  const std::vector<testing::Overlay> overlays = {
      {c, {lower}, work, overUpper},
      {upper, {other, c}, work2, overLower},
      {{}, {workspace_.root() / "the source", lower}, {}, overParent},
      {upper3, {other}, work3, overOther},
      {{}, {c / "app", other}, {}, overApplication},
  };
  const auto run = testing::WithOverlayMounts(overlays, [&] {
    DosSystem dos = Make({{'C', c},
                          {'A', overUpper},
                          {'B', overLower},
                          {'P', overParent},
                          {'O', overOther},
                          {'E', overApplication},
                          {'U', upper}});
    struct Case {
      char inner;
      char outer;
      bool within;
    };
    // C: lies within A:, B: and P:, because each shows C:'s folder or one that holds it; E: shows
    // only C:\APP, so C: as a whole does not lie within it. A: lies within B: because both show
    // C:'s folder, and U: and B: lie within each other because U: is B:'s upper folder.
    const Case cases[] = {
        {'C', 'A', true},  {'C', 'B', true}, {'C', 'P', true},  {'C', 'O', false},
        {'C', 'E', false}, {'A', 'C', true}, {'B', 'U', true},  {'U', 'B', true},
        {'O', 'C', false}, {'A', 'B', true}, {'O', 'A', false},
    };
    bool held = true;
    for (const Case& test : cases) {
      const bool within = dos.DriveLiesWithin(test.inner, test.outer);
      EXPECT_EQ(within, test.within) << test.inner << " within " << test.outer;
      held = held && within == test.within;
    }
    // The directory itself is one of E:'s lower folders, so it lies within E:, while the root of
    // C: does not.
    const bool application = dos.DirectoryLiesWithin("C:\\APP", 'E');
    EXPECT_TRUE(application);
    return held && application && !dos.DirectoryLiesWithin("C:\\", 'E');
  });
  if (run == testing::MountedRun::kNoMounts) {
    GTEST_SKIP() << "needs root and overlayfs: a mount namespace with overlay mounts";
  }
  EXPECT_EQ(run, testing::MountedRun::kHeld);
}

// The environment and the working directory are the process's: each case
// changes them, and they are put back afterwards.
class EnvironmentTest : public DosSystemTest {
 protected:
  testing::ProcessGuard guard_{{host::kDrivesVariable, host::kStateVariable}};
};

TEST_F(EnvironmentTest, WithoutADriveTableCIsTheStartDirectory) {
  const fs::path start = workspace_.MakeFolder("start");
  fs::current_path(start);
  ::unsetenv(host::kDrivesVariable);
  auto made = DosSystemFromEnvironment();
  ASSERT_TRUE(made) << made.error().message;
  const auto& dos = *made;
  EXPECT_EQ(dos->drives().Letters(), std::vector<char>{'C'});
  EXPECT_EQ(Current(*dos), "C:\\");
  EXPECT_EQ(dos->CurrentHostFolder(), fs::canonical(start));
}

TEST_F(EnvironmentTest, TableAndHandedDownStateAreUsed) {
  const fs::path start = workspace_.MakeFolder("work");
  workspace_.MakeFolder("floppy/DIR");
  // The relative folders in the table count from here: the dot is work, and ../floppy is the
  // workspace's floppy.
  fs::current_path(start);
  ::setenv(host::kDrivesVariable, "c=.;a=../floppy", 1);
  host::SharedState handed;
  handed.currentDrive = 'A';
  handed.currentDirectories['A'] = {"DIR"};
  handed.verify = true;
  ASSERT_TRUE(SaveStateFile(workspace_.root() / "state", handed));
  ::setenv(host::kStateVariable, (workspace_.root() / "state").c_str(), 1);
  auto made = DosSystemFromEnvironment();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ((*made)->state(), handed);

  ::setenv(host::kDrivesVariable, "c=.;x", 1);
  // One bad entry refuses the whole table, though c=. is good, and the message quotes the entry x
  // that has no folder.
  auto refused = DosSystemFromEnvironment();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("\"x\""), std::string::npos) << refused.error().message;
}

// What a run of updisk takes from the state of the updisk-cmd that starts
// it: the drive, the directories and VERIFY, never the changer's diskette,
// and no current drive that is a changer.
TEST_F(EnvironmentTest, ARunTakesTheDrivesAndDirectoriesButNotTheDiskettes) {
  const fs::path start = workspace_.MakeFolder("c");
  workspace_.MakeFolder("d/DIR");
  fs::current_path(start);
  ::setenv(host::kDrivesVariable, "c=.;d=../d;a=../out/DISK#", 1);
  struct Case {
    char handedDrive;
    std::string current;
  };
  for (const Case& c : {Case{'D', "D:\\DIR"}, Case{'A', "C:\\"}}) {
    host::SharedState handed;
    handed.currentDrive = c.handedDrive;
    handed.currentDirectories['D'] = {"DIR"};
    handed.verify = true;
    // Diskette 7 is there to be dropped: the run must keep no diskette and have the changer at 1.
    handed.diskettes['A'] = 7;
    // Each case has its own handover, alive until its checks are done, so it outlasts the run's
    // reading of the state by name.
    host::StateHandover handover;
    ASSERT_TRUE(handover.Hand(handed));
    ::setenv(host::kStateVariable, handover.name().c_str(), 1);
    auto made = DosSystemForRun(host::HandedDownState::FromEnvironment());
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(Current(**made), c.current) << c.handedDrive;
    EXPECT_TRUE((*made)->state().verify) << c.handedDrive;
    EXPECT_TRUE((*made)->state().diskettes.empty()) << c.handedDrive;
    EXPECT_EQ((*made)->drives().Changer('A')->number(), 1) << c.handedDrive;
  }
  // A state file of the user's own is no state handed down to a run.
  host::SharedState inFile;
  inFile.currentDrive = 'D';
  ASSERT_TRUE(SaveStateFile(workspace_.root() / "state", inFile));
  ::setenv(host::kStateVariable, (workspace_.root() / "state").c_str(), 1);
  host::HandedDownState fromFile =
      host::HandedDownState::FromEnvironment(host::HandedDownState::Kinds::kMemoryOnly);
  EXPECT_FALSE(fromFile.state());
  auto made = DosSystemForRun(fromFile);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(Current(**made), "C:\\");
  // GiveBack succeeds here too, but the file must keep what it held: the run's C: must not replace
  // the user's D:.
  ASSERT_TRUE(fromFile.GiveBack((*made)->state()));
  EXPECT_EQ(host::LoadStateFile(workspace_.root() / "state"), inFile);
}

}  // namespace
}  // namespace updisk::system
