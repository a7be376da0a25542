#include "fat/blank_diskette.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "e2e/e2e_support.h"
#include "fat/blank_support.h"
#include "fat/format.h"
#include "fat/medium.h"
#include "fat/volume.h"
#include "system/drive_table.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;
using testing::NamesIn;

// True when `image` is an empty, formatted 1.44M diskette.
bool IsBlankDiskette(const fs::path& image) {
  if (fs::file_size(image) != kDefaultImageBytes) return false;
  auto medium = OpenImageMedium(image);
  if (!medium) return false;
  auto volume = FatVolume::Mount(**medium);
  return volume && volume.value()->FreeBytes() == 1457664u && volume.value()->List({})->empty();
}

// A host call that fails with `error`, counting its calls.
struct Refusing {
  int error;
  int* calls;
  int operator()(const char*, const char* = nullptr) const {
    ++*calls;
    errno = error;
    return -1;
  }
  int operator()(char*) const {
    ++*calls;
    errno = error;
    return -1;
  }
};

TEST(CreateBlankDiskette, MakesAFormatted144MImageUnderAFreeNameOnly) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "DISK001.IMG";
  ASSERT_TRUE(CreateBlankDiskette(image).ok());
  EXPECT_TRUE(IsBlankDiskette(image));
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(CreateBlankDiskette(workspace.root() / "OTHER.IMG").ok());
  ::umask(mask);
  EXPECT_EQ(fs::status(workspace.root() / "OTHER.IMG").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  const auto check =
      testing::RunBuiltProgram("/sbin/fsck.fat", {"-n", image.string()}, "", {}, workspace.root());
  EXPECT_EQ(check.exitStatus, 0) << check.output;

  workspace.WriteFile("TAKEN.IMG", "someone's image");
  EXPECT_EQ(CreateBlankDiskette(workspace.root() / "TAKEN.IMG").error(),
            dos::DosError::kFileExists);
  EXPECT_EQ(workspace.ReadFile("TAKEN.IMG"), "someone's image");
  // Nothing is left beside the images.
  EXPECT_EQ(NamesIn(workspace.root()),
            (std::set<std::string>{"DISK001.IMG", "OTHER.IMG", "TAKEN.IMG"}));
}

// Each way the folder may refuse to place a blank leads to the next way;
// every one leaves the whole blank and nothing else.
TEST(CreateBlankDiskette, FallsBackWhereTheFolderRefusesRenameOrLink) {
  struct Case {
    const char* name;
    int renameError;  // 0: the host's call
    int linkError;
    bool exclusive;    // whether the image's own name is created exclusively
    int ownError = 0;  // for the blank's name of its own
  };
  const Case cases[] = {
      {"rename", 0, EPERM, false},
      {"link where rename lacks the flag", EINVAL, 0, false},
      {"link where rename is missing", ENOSYS, 0, false},
      {"exclusive create on exFAT through FUSE", EINVAL, EPERM, true},
      {"exclusive create where neither is supported", EOPNOTSUPP, ENOSYS, true},
      {"exclusive create where both are not permitted", EPERM, EOPNOTSUPP, true},
      {"exclusive create where no name of its own may be made", EPERM, EPERM, true, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Workspace workspace;
    const fs::path image = workspace.root() / "DSKA0000.IMG";
    int renames = 0, links = 0, creates = 0;
    BlankPlacing placing = BlankPlacing::Host();
    if (c.renameError != 0) placing.renameNoReplace = Refusing{c.renameError, &renames};
    if (c.linkError != 0) placing.link = Refusing{c.linkError, &links};
    int owns = 0;
    if (c.ownError != 0) placing.createOwn = Refusing{c.ownError, &owns};
    const auto host = BlankPlacing::Host().createExclusive;
    placing.createExclusive = [&](const char* path) {
      ++creates;
      return host(path);
    };
    ASSERT_TRUE(CreateBlankDisketteBy(image, placing).ok());
    EXPECT_TRUE(IsBlankDiskette(image));
    EXPECT_EQ(creates, c.exclusive ? 1 : 0);
    EXPECT_EQ(renames, c.renameError != 0 && c.ownError == 0 ? 1 : 0);
    EXPECT_EQ(links, c.renameError != 0 && c.linkError != 0 && c.ownError == 0 ? 1 : 0);
    EXPECT_EQ(NamesIn(workspace.root()), std::set<std::string>{"DSKA0000.IMG"});
  }
}

// An image that appears while the blank is made stays as it is, whichever
// way was taken; a failure that is no refusal is the drive's failure.
TEST(CreateBlankDiskette, NeverWritesOverAnImageThatAppearsMeanwhile) {
  struct Case {
    const char* name;
    bool refuseRename;
    bool refuseLink;
    dos::DosError result;
  };
  const Case cases[] = {
      {"rename", false, false, dos::DosError::kFileExists},
      {"link", true, false, dos::DosError::kFileExists},
      {"exclusive create", true, true, dos::DosError::kFileExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Workspace workspace;
    const fs::path image = workspace.root() / "DISK001.IMG";
    int calls = 0;
    // Someone's image appears as soon as the blank is written.
    const auto appear = [&] { workspace.WriteFile("DISK001.IMG", "someone's image"); };
    const BlankPlacing host = BlankPlacing::Host();
    BlankPlacing placing = host;
    placing.renameNoReplace = [&](const char* from, const char* to) {
      appear();
      return c.refuseRename ? Refusing{EINVAL, &calls}(from, to) : host.renameNoReplace(from, to);
    };
    if (c.refuseLink) placing.link = Refusing{EPERM, &calls};
    EXPECT_EQ(CreateBlankDisketteBy(image, placing).error(), c.result);
    EXPECT_EQ(workspace.ReadFile("DISK001.IMG"), "someone's image");
    EXPECT_EQ(NamesIn(workspace.root()), std::set<std::string>{"DISK001.IMG"});
  }

  testing::Workspace workspace;
  int calls = 0;
  BlankPlacing placing = BlankPlacing::Host();
  placing.renameNoReplace = Refusing{EIO, &calls};
  EXPECT_EQ(CreateBlankDisketteBy(workspace.root() / "DISK001.IMG", placing).error(),
            dos::DosError::kWriteFault);
  EXPECT_TRUE(NamesIn(workspace.root()).empty());
}

// A blank of each size a changer may be given is that diskette in its
// standard layout, empty, with its whole room taken on the host where the
// file system allocates (so a full host disk is found when it is made).
TEST(CreateBlankDiskette, EverySizeIsItsDisketteWithItsRoomTaken) {
  testing::Workspace workspace;
  const int probe = ::open((workspace.root() / "probe").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(probe, 0);
  const bool allocates = ::fallocate(probe, 0, 0, 4096) == 0;
  ::close(probe);
  fs::remove(workspace.root() / "probe");
  struct Case {
    std::uint64_t kilobytes;
    std::uint32_t track, cluster;
  };
  for (const Case& c : {Case{360, 9, 2}, Case{720, 9, 2}, Case{1440, 18, 1}, Case{1680, 21, 4},
                        Case{1722, 21, 1}, Case{2880, 36, 2}}) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + "K");
    const fs::path image = workspace.root() / ("D" + std::to_string(c.kilobytes) + ".IMG");
    ASSERT_TRUE(CreateBlankDiskette(image, c.kilobytes * 1024).ok());
    EXPECT_EQ(fs::file_size(image), c.kilobytes * 1024);
    auto medium = OpenImageMedium(image);
    ASSERT_TRUE(medium.ok());
    auto volume = FatVolume::Mount(**medium);
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ((*volume)->layout().sectorsPerTrack, c.track);
    EXPECT_EQ((*volume)->layout().sectorsPerCluster, c.cluster);
    EXPECT_TRUE((*volume)->List({})->empty());
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    if (allocates) {
      EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512, c.kilobytes * 1024);
    }
  }
  if (!allocates) GTEST_SKIP() << "the workspace's file system has no fallocate";
}

// What a folder allows is found by its first blank: on a FUSE stick that
// refuses the rename and the link, the next blanks go straight to the
// image's own name. Every blank's name is flushed into its folder.
TEST(CreateBlankDiskette, TheFolderKindIsFoundOnceAndTheFolderFlushedAfterEachBlank) {
  struct Case {
    const char* name;
    bool refuseRename, refuseLink;
    int renames, links, ownNames;  // calls for three blanks
  };
  const Case cases[] = {
      {"renames", false, false, 3, 0, 3},
      {"links only", true, false, 1, 3, 3},
      {"neither", true, true, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Workspace workspace;
    const BlankPlacing host = BlankPlacing::Host();
    BlankPlacing placing = host;
    int renames = 0, links = 0, ownNames = 0, refused = 0;
    std::vector<std::string> events;
    placing.createOwn = [&](char* pattern) {
      ++ownNames;
      return host.createOwn(pattern);
    };
    placing.renameNoReplace = [&](const char* from, const char* to) {
      ++renames;
      if (c.refuseRename) return Refusing{EINVAL, &refused}(from, to);
      events.push_back("rename");
      return host.renameNoReplace(from, to);
    };
    placing.link = [&](const char* from, const char* to) {
      ++links;
      if (c.refuseLink) return Refusing{EPERM, &refused}(from, to);
      events.push_back("link");
      return host.link(from, to);
    };
    placing.createExclusive = [&](const char* path) {
      events.push_back("create");
      return host.createExclusive(path);
    };
    placing.syncFolder = [&](const char* path) {
      EXPECT_EQ(fs::path(path), workspace.root());
      events.push_back("sync");
      return host.syncFolder(path);
    };
    BlankFolderKinds folders;
    for (const char* name : {"DISK001.IMG", "DISK002.IMG", "DISK003.IMG"}) {
      ASSERT_TRUE(
          CreateBlankDisketteBy(workspace.root() / name, placing, 720 * 1024, folders).ok());
      EXPECT_EQ(fs::file_size(workspace.root() / name), 720u * 1024);
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), "sync") << "the folder is flushed after the name is put in it";
    }
    EXPECT_EQ(renames, c.renames);
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(ownNames, c.ownNames);
    EXPECT_EQ(NamesIn(workspace.root()),
              (std::set<std::string>{"DISK001.IMG", "DISK002.IMG", "DISK003.IMG"}));
  }
}

TEST(CreateBlankDiskette, AnInterruptedBlankIsRecognisedAndRemovedWhenNoOneHoldsIt) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "DISK001.IMG";

  // Under a name of its own: that name is left, the image's is free.
  ASSERT_TRUE(testing::InterruptedBlank(image, BlankPlacing::Host()));
  std::set<std::string> left = NamesIn(workspace.root());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->starts_with(".updisk-blank-")) << *left.begin();
  RemoveLeftoverBlanks(workspace.root());
  EXPECT_TRUE(NamesIn(workspace.root()).empty());

  // Under the image's own name: it is no diskette, and is removed.
  const BlankPlacing placing = testing::ExclusiveOnly();
  ASSERT_TRUE(testing::InterruptedBlank(image, placing));
  ASSERT_TRUE(fs::exists(image));
  {
    auto medium = OpenImageMedium(image);
    ASSERT_TRUE(medium.ok());
    EXPECT_FALSE(FatVolume::Mount(**medium).ok());
  }
  // While a process holds it, it is being made and stays.
  const int held = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_FALSE(RemoveUnfinishedBlank(image));
  ::close(held);
  EXPECT_TRUE(RemoveUnfinishedBlank(image));
  EXPECT_FALSE(fs::exists(image));
  ASSERT_TRUE(CreateBlankDisketteBy(image, placing).ok());
  EXPECT_TRUE(IsBlankDiskette(image));
  EXPECT_FALSE(RemoveUnfinishedBlank(image));  // a whole one is a diskette
}

// The changer's next use of the folder clears what interrupted blanks left
// and makes the unfinished image anew.
TEST(DiskChanger, MakesAnInterruptedBlankAnewAndClearsItsLeftovers) {
  testing::Workspace workspace;
  const fs::path out = workspace.MakeFolder("out");
  ASSERT_TRUE(testing::InterruptedBlank(out / "DISK001.IMG", testing::ExclusiveOnly()));
  ASSERT_TRUE(testing::InterruptedBlank(out / "DISK002.IMG", BlankPlacing::Host()));
  ASSERT_EQ(NamesIn(out).size(), 2u);
  const auto changer =
      system::MakeDiskChanger(**ParseChangerPath((out / "DISK###.IMG").string(), "/"));
  ASSERT_TRUE(changer->CheckMedium().ok());
  EXPECT_TRUE(changer->List({})->empty());
  EXPECT_EQ(NamesIn(out), std::set<std::string>{"DISK001.IMG"});
  EXPECT_TRUE(IsBlankDiskette(out / "DISK001.IMG"));
}

// Only what a blank of ours can have left goes; a user's file of a similar
// name, or an image that is no unfinished blank, is never touched.
TEST(RemoveLeftoverBlanks, RemovesOnlyUnlockedLeftoversOfTheBlanksOwnNames) {
  testing::Workspace workspace;
  const fs::path root = workspace.root();
  const std::string small(4096, '\0');
  workspace.WriteFile(".updisk-blank-Ab12Cd", small);  // removed
  workspace.WriteFile(".updisk-blank-000000", "");     // removed
  workspace.WriteFile(".updisk-blank-HELD01", small);  // locked: being made
  workspace.WriteFile(".updisk-blank-notes", "user's");
  workspace.WriteFile(".updisk-blank-ab_1cd", "user's");
  workspace.WriteFile(".updisk-blank-ABCDEFG", "user's");
  workspace.WriteFile("x.updisk-blank-ABCDEF", "user's");
  workspace.WriteFile(".updisk-blank-BIG001", std::string(2880 * 1024 + 1, 'x'));
  workspace.MakeFolder(".updisk-blank-FOLDER");
  workspace.WriteFile("precious", "user's");
  fs::create_symlink(root / "precious", root / ".updisk-blank-LINK01");
  const int held = ::open((root / ".updisk-blank-HELD01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RemoveLeftoverBlanks(root);
  ::close(held);
  EXPECT_EQ(NamesIn(root),
            (std::set<std::string>{".updisk-blank-HELD01", ".updisk-blank-notes",
                                   ".updisk-blank-ab_1cd", ".updisk-blank-ABCDEFG",
                                   "x.updisk-blank-ABCDEF", ".updisk-blank-BIG001",
                                   ".updisk-blank-FOLDER", "precious", ".updisk-blank-LINK01"}));
  EXPECT_EQ(workspace.ReadFile("precious"), "user's");

  // Images that are no unfinished blank stay, whatever they hold.
  workspace.WriteFile("EMPTY.IMG", "");
  workspace.WriteFile("ZERO.IMG", std::string(kDefaultImageBytes, '\0'));
  workspace.WriteFile("TEXT.IMG", "updisk: an unfinished blank diskette");
  for (const char* name : {"EMPTY.IMG", "ZERO.IMG", "TEXT.IMG", "precious", ".updisk-blank-FOLDER"})
    EXPECT_FALSE(RemoveUnfinishedBlank(root / name)) << name;
  EXPECT_EQ(fs::file_size(root / "ZERO.IMG"), kDefaultImageBytes);
}

}  // namespace
}  // namespace updisk::fat
