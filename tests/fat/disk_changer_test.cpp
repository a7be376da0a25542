/*
 * Takes the disk changer from its text form to a drive at work: a file name with a run of "#" is
 * parsed into a numbered series of images, the drive table hands it on with its start, and
 * DiskChanger serves the image whose number the DOS system's state holds. InsertNextDiskette moves
 * that number, and the next access to the drive acts on it. The changer tests go through
 * ChangerRig, whose callbacks record the image names they are given, so a test sees which drives
 * and blanks were asked for and in what order. The drives on the images are in memory, but links,
 * folders and missing images are looked up in real folders.
 */
#include "fat/disk_changer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "e2e/e2e_support.h"
#include "fakes/memory_drive.h"
#include "fat/medium.h"
#include "fat/volume.h"
#include "system/dos_system.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

TEST(ParseChangerPath, TheRunOfTheFileNameIsTheNumber) {
  struct Case {
    std::string text;
    std::string first;  // the first image's path; empty: no changer
    int start;
    // The largest number the run has digits for, whatever the start: "D##.IMA@5" still ends at 99.
    int last;
    // Changer cases that give no size leave this out, and so check the default as well.
    std::uint64_t blankBytes = kDefaultImageBytes;
  };
  const Case cases[] = {
      {"out/DISK###.IMG", "/work/out/DISK001.IMG", 1, 999},
      {"out/DSKA####.IMG@0:720K", "/work/out/DSKA0000.IMG", 0, 9999, 720 * 1024},
      {"out/DISK###.IMG:1.68m", "/work/out/DISK001.IMG", 1, 999, 1680 * 1024},
      {"/usb/D##.IMA@5:1.72M", "/usb/D05.IMA", 5, 99, 1722 * 1024},
      {"/a:b/DISK##.IMG", "/a:b/DISK01.IMG", 1, 99},  // a ":" in the folders is the folder's
      {"/usb/DSKA####.IMG@0", "/usb/DSKA0000.IMG", 0, 9999},
      {"/usb/#.IMG@9", "/usb/9.IMG", 9, 9},
      {"/usb/DISK##.IMG@007", "/usb/DISK07.IMG", 7, 99},
      {"../out/##", "/out/01", 1, 99},
      {"DISK###", "/work/DISK001", 1, 999},
      {"/a@b/c#d/DISK##.IMG", "/a@b/c#d/DISK01.IMG", 1, 99},  // folders keep "#" and "@"
      {"/usb/M@IL##.IMG", "/usb/M@IL01.IMG", 1, 99},          // an "@" before the run
      {"/srv/floppy", "", 0, 0},
      {"/srv/disk@2", "", 0, 0},
      {"/srv/c#d/", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseChangerPath(c.text, "/work");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const std::optional<ChangerImages>& images = *parsed;
    // A path that is no changer is not an error: "/srv/disk@2" parses well but holds no images, so
    // errors are left for malformed changers.
    ASSERT_EQ(images.has_value(), !c.first.empty());
    if (!images) continue;
    EXPECT_EQ(images->ImagePath(images->start), c.first);
    EXPECT_EQ(images->start, c.start);
    EXPECT_EQ(images->Last(), c.last);
    EXPECT_EQ(images->blankBytes, c.blankBytes);
  }
  // Numbers are padded with zeros to the length of the run: 42 in "###" becomes "042".
  const auto wide = ParseChangerPath("/out/D###.IMG", "/");
  EXPECT_EQ((*wide)->ImagePath(42), "/out/D042.IMG");
  EXPECT_EQ((*wide)->ImagePath(999), "/out/D999.IMG");
}

TEST(ParseChangerPath, MalformedChangerPathsSayWhy) {
  // The second string is a part of the message to look for, not the whole of it. Ten digits after
  // "@" count as no number, while "@100" is read as one and refused because "##" has only two
  // digits.
  const std::pair<std::string, std::string> cases[] = {
      {"/out/D##K##.IMG", "several runs"},
      {"/out/D##.IMG@1##", "several runs"},
      {"/out/DISK###.IMG@", "no number after \"@\""},
      {"/out/DISK###.IMG@x", "no number after \"@\""},
      {"/out/DISK###.IMG@-1", "no number after \"@\""},
      {"/out/DISK###.IMG@ 1", "no number after \"@\""},
      {"/out/DISK###.IMG@1234567890", "no number after \"@\""},
      {"/out/DISK##.IMG@100", "starts at 100, which does not fit in 2 digits"},
      {"/out/##########.IMG", "more than 9"},
      {"/out/DISK###.IMG:720", "blank size \":720\" that is no diskette's"},
      {"/out/DISK###.IMG@0:", "blank size \":\" that is no diskette's"},
      {"/out/DISK###.IMG:1440K", "blank size"},
      {"/out/DISK###.IMG:720K@0", "blank size"},  // the size comes last
  };
  for (const auto& [text, reason] : cases) {
    const auto parsed = ParseChangerPath(text, "/");
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().message.find(reason), std::string::npos)
        << text << ": " << parsed.error().message;
  }
}

// The host path handed on is absolute and spells out what the entry left to defaults: "/f/##:720k"
// comes back as "/f/##@1:720K", with the start added and the size in its standard spelling.
TEST(ParseDriveTable, AChangerEntryIsHandedOnWithItsStart) {
  auto parsed = system::ParseDriveTable(
      "C=/srv/c;A=out/DISK###.IMG;B=/usb/DSKA####.IMG@0;D=/f/##:720k", "/home/op");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const std::vector<system::DriveMapping>& mappings = *parsed;
  ASSERT_EQ(mappings.size(), 4u);
  EXPECT_FALSE(mappings[0].changer);
  EXPECT_EQ(mappings[1].hostPath, "/home/op/out/DISK###.IMG@1");
  EXPECT_EQ(mappings[2].hostPath, "/usb/DSKA####.IMG@0");
  EXPECT_EQ(mappings[3].hostPath, "/f/##@1:720K");
  // A command given the table in its absolute form sees the same changers.
  for (const system::DriveMapping& mapping : {mappings[1], mappings[2], mappings[3]}) {
    // The path is absolute by now, so the other base folder must leave no trace and a second parse
    // must change nothing.
    auto again =
        system::ParseDriveTable(std::string("A=") + mapping.hostPath.string(), "/elsewhere");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ((*again)[0].changer, mapping.changer);
    EXPECT_EQ((*again)[0].hostPath, mapping.hostPath);
  }

  for (const char* text :
       {"A=out/D##K##.IMG", "C=/c;A=out/DISK##.IMG@100", "A=x/#.IMG@", "A=x/#.IMG:2M"}) {
    auto refused = system::ParseDriveTable(text, "/");
    ASSERT_FALSE(refused) << text;
    // rfind from position 0 finds the text only at the very start of the message. The entry named
    // must be the faulty one, even where a good "C=/c" comes before it.
    EXPECT_EQ(refused.error().message.rfind("UPDISK_DRIVES: entry \"A=", 0), 0u)
        << refused.error().message;
  }
}

// A changer over memory drives, one per image path, that counts the blank
// diskettes it makes.
struct ChangerRig {
  // The callbacks capture `this`, so a rig must stay where it was built. The pattern must be a
  // well-formed changer, since both the parse result and the optional in it are dereferenced
  // unchecked.
  explicit ChangerRig(std::string pattern = "/out/DISK###.IMG",
                      dos::DosError blankResult = dos::DosError::kNone) {
    auto changerDrive = std::make_unique<DiskChanger>(
        **ParseChangerPath(pattern, "/"),
        [this](const fs::path& image) -> std::unique_ptr<dos::Drive> {
          auto drive = std::make_unique<testing::MemoryDrive>();
          // The drive holds its image's name as a file, which is how Inside() tells the diskettes
          // apart.
          drive->AddFile("IMAGE.TXT", image.filename().string());
          made.push_back(image.filename().string());
          return drive;
        },
        [this, blankResult](const fs::path& image) -> dos::Status {
          // The request is only recorded, before any failure is returned; no image file is created
          // on the host.
          blanks.push_back(image.filename().string());
          if (blankResult != dos::DosError::kNone) return blankResult;
          return dos::Done{};
        });
    // Taken before the move, which leaves changerDrive null. The table owns the drive from then
    // on, so this pointer is good only as long as `dos` lives.
    changer = changerDrive.get();
    system::DriveTable table;
    table.Add('A', std::move(changerDrive));
    dos = std::make_unique<system::DosSystem>(std::move(table));
  }

  // What the diskette now in the drive says it is.
  std::string Inside() {
    auto file = dos->DriveFor('A').value()->Open({"IMAGE.TXT"}, dos::OpenMode::kRead);
    if (!file) return "error " + std::to_string(static_cast<int>(file.error()));
    char buffer[32];
    const auto got = file.value()->Read(buffer);
    return std::string(buffer, got.value());
  }

  DiskChanger* changer = nullptr;
  std::unique_ptr<system::DosSystem> dos;
  std::vector<std::string> made;
  std::vector<std::string> blanks;
};

TEST(DiskChanger, EachRequestForADisketteInsertsTheNextImage) {
  // The images' folder is a real one here: its images are missing, so each
  // is made blank on its first use.
  testing::Workspace workspace;
  const fs::path out = workspace.MakeFolder("out");
  ChangerRig rig(out.string() + "/DISK###.IMG");
  EXPECT_EQ(rig.Inside(), "DISK001.IMG");  // before any request: the first
  rig.dos->InsertNextDiskette('A');
  EXPECT_EQ(rig.Inside(), "DISK001.IMG");  // the first request finds it in
  rig.dos->InsertNextDiskette('a');
  EXPECT_EQ(rig.Inside(), "DISK002.IMG");
  // The request with 'a' counted for the same drive: the state keeps one number, under the capital
  // letter.
  EXPECT_EQ(rig.dos->state().diskettes, (std::map<char, int>{{'A', 2}}));
  rig.dos->InsertNextDiskette('A');
  EXPECT_EQ(rig.Inside(), "DISK003.IMG");
  // DISK001.IMG was read twice but made once, so the drive is kept while the number stays the
  // same.
  EXPECT_EQ(rig.made, (std::vector<std::string>{"DISK001.IMG", "DISK002.IMG", "DISK003.IMG"}));
  EXPECT_EQ(rig.blanks, rig.made);

  // The state a command hands back decides which diskette is in.
  host::SharedState handedBack = rig.dos->state();
  // From 3 back to 1: the changer must follow the number in the state, not a count of its own.
  handedBack.diskettes['A'] = 1;
  rig.dos->state() = handedBack;
  EXPECT_EQ(rig.Inside(), "DISK001.IMG");
}

TEST(DiskChanger, AnExistingImageIsUsedAsItIsAndNeverMadeBlank) {
  testing::Workspace workspace;
  workspace.WriteFile("out/DISK1", "an image");
  workspace.MakeFolder("out/DISK2");  // a folder serves as a diskette too
  ChangerRig rig((workspace.root() / "out/DISK#").string());
  EXPECT_EQ(rig.Inside(), "DISK1");
  // Two requests make one change, because the first is met by DISK1 even though it has already
  // been read.
  rig.dos->InsertNextDiskette('A');
  rig.dos->InsertNextDiskette('A');
  EXPECT_EQ(rig.Inside(), "DISK2");
  EXPECT_TRUE(rig.blanks.empty());
}

TEST(DiskChanger, NoDisketteWithoutTheImagesFolderOrPastTheLastNumber) {
  ChangerRig missingFolder("/nonexistent/DISK###.IMG");
  EXPECT_EQ(missingFolder.dos->DriveFor('A').value()->CheckMedium().error(),
            dos::DosError::kNotReady);
  EXPECT_TRUE(missingFolder.blanks.empty());

  testing::Workspace workspace;
  // Starting at 8 with one digit leaves just two diskettes, D8.IMG and D9.IMG.
  const fs::path pattern = workspace.MakeFolder("out") / "D#.IMG@8";
  ChangerRig last(pattern.string());
  dos::DosDrive& drive = *last.dos->DriveFor('A').value();
  last.dos->InsertNextDiskette('A');
  EXPECT_TRUE(drive.CheckMedium().ok());
  last.dos->InsertNextDiskette('A');
  EXPECT_EQ(last.Inside(), "D9.IMG");
  for (int more = 0; more < 3; ++more) {
    last.dos->InsertNextDiskette('A');
    EXPECT_EQ(drive.CheckMedium().error(), dos::DosError::kNotReady);
  }
  // The number stops one past the last: the five requests give 8, 9, 10, 10, 10, so it does not
  // run on to 12.
  EXPECT_EQ(last.dos->state().diskettes.at('A'), 10);

  // A blank diskette that cannot be made is the drive's failure.
  ChangerRig refused((workspace.root() / "out/E#.IMG").string(), dos::DosError::kWriteProtected);
  EXPECT_EQ(refused.dos->DriveFor('A').value()->CheckMedium().error(),
            dos::DosError::kWriteProtected);
}

// A link in the images' folder leads nowhere outside it, whatever it leads
// to: that number holds no diskette, and no blank is made in its place. A
// link that stays inside works as what it leads to.
TEST(DiskChanger, ALinkThatLeavesTheImagesFolderIsNoDiskette) {
  testing::Workspace workspace;
  workspace.WriteFile("outside.img", "an image elsewhere");
  workspace.MakeFolder("outside");
  workspace.WriteFile("notes.txt", "a text document");
  const fs::path out = workspace.MakeFolder("out");
  workspace.WriteFile("out/INSIDE", "an image inside");
  workspace.MakeFolder("out/sub");
  struct Case {
    const char* target;
    const char* made;  // the drive made on it, or nullptr for no diskette
  };
  // "." and "sub/.." lead to the images' folder itself, which is no diskette either.
  const Case cases[] = {
      {"../outside.img", nullptr},
      {"../outside", nullptr},
      {"../notes.txt", nullptr},
      {"../missing.img", nullptr},
      {"", nullptr},  // an absolute link to the outside image, below
      {".", nullptr},
      {"sub/..", nullptr},
      {"D08", nullptr},  // a link to itself
      {"INSIDE", "INSIDE"},
      {"sub", "sub"},
      {"sub/../INSIDE", "INSIDE"},
  };
  int number = 0;
  // The order of the cases gives the links their names: the eighth becomes D08, which is why its
  // target "D08" is a link to itself. A case added before it would break that.
  for (const Case& test : cases) {
    ++number;
    const std::string name = (number < 10 ? "D0" : "D") + std::to_string(number);
    const std::string target =
        *test.target == '\0' ? (workspace.root() / "outside.img").string() : test.target;
    fs::create_symlink(target, out / name);
  }
  ChangerRig rig((out / "D##").string());
  dos::DosDrive& drive = *rig.dos->DriveFor('A').value();
  for (const Case& test : cases) {
    // Requests and cases go in step: the first request leaves D01 in and each later one moves on
    // by one, so every case meets its own link.
    rig.dos->InsertNextDiskette('A');
    SCOPED_TRACE(test.target);
    // Cleared after the request, since the drive is made only on the access that follows.
    rig.made.clear();
    if (test.made == nullptr) {
      EXPECT_EQ(drive.CheckMedium().error(), dos::DosError::kNotReady);
      // Formatting must be refused before a drive is made, or it could write to what the link
      // leads to.
      EXPECT_EQ(drive.Format({}).error(), dos::DosError::kNotReady);
      EXPECT_TRUE(rig.made.empty());
    } else {
      EXPECT_TRUE(drive.CheckMedium().ok());
      // The callback gets the path the link leads to, not the link's own: for D09 it records
      // "INSIDE".
      EXPECT_EQ(rig.made, std::vector<std::string>{test.made});
    }
  }
  EXPECT_TRUE(rig.blanks.empty());
  EXPECT_EQ(workspace.ReadFile("outside.img"), "an image elsewhere");
  EXPECT_EQ(workspace.ReadFile("notes.txt"), "a text document");
}

// An image swapped for a link out after its drive was made is no diskette
// from then on.
TEST(DiskChanger, AnImageSwappedForALinkOutIsNoDisketteFromThenOn) {
  testing::Workspace workspace;
  workspace.WriteFile("outside.img", "an image elsewhere");
  workspace.WriteFile("out/DISK1", "an image");
  ChangerRig rig((workspace.root() / "out/DISK#").string());
  EXPECT_EQ(rig.Inside(), "DISK1");
  fs::remove(workspace.root() / "out/DISK1");
  fs::create_symlink(workspace.root() / "outside.img", workspace.root() / "out/DISK1");
  // The drive for DISK1 already exists, so this shows that the path is checked again on later
  // accesses, not just when the drive is made.
  EXPECT_EQ(rig.dos->DriveFor('A').value()->CheckMedium().error(), dos::DosError::kNotReady);
  EXPECT_EQ(rig.made, std::vector<std::string>{"DISK1"});
}

TEST(DiskChanger, AFileOpenOnADisketteOutlivesTheChange) {
  testing::Workspace workspace;
  ChangerRig rig((workspace.MakeFolder("out") / "DISK###.IMG").string());
  // The file stays open over the change and must still read the first diskette's contents, so
  // changing diskettes may not destroy what an open file reads from.
  auto file = rig.dos->DriveFor('A').value()->Open({"IMAGE.TXT"}, dos::OpenMode::kRead);
  ASSERT_TRUE(file.ok());
  rig.dos->InsertNextDiskette('A');
  rig.dos->InsertNextDiskette('A');
  EXPECT_EQ(rig.Inside(), "DISK002.IMG");
  char buffer[32];
  const auto got = file.value()->Read(buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, got.value()), "DISK001.IMG");
  EXPECT_TRUE(file.value()->Close().ok());
}

TEST(DiskChanger, OtherDrivesAreNotMovedButToldOfTheChange) {
  testing::MemoryDrive* b = nullptr;
  system::DosSystem dos(testing::MemoryDriveTable({{'B', &b}}));
  dos.InsertNextDiskette('B');
  dos.InsertNextDiskette('Q');
  EXPECT_TRUE(dos.state().diskettes.empty());
  // B is told of the request for Q too, a letter not given to this table, which makes two notices;
  // no number is kept for either.
  EXPECT_EQ(b->mediumChangeNotices(), 2);
}

}  // namespace
}  // namespace updisk::fat
