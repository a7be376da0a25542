/*
 * Table text is turned into drive mappings by ParseDriveTable, and a DriveTable built from such
 * mappings is then asked for drives, paths and letters. Bad text has to give an error that says
 * what is wrong. The last test takes the whole route: parse, build, check the medium of one drive,
 * then read the notes on missing folders. That order matters, because a note appears only once its
 * drive has been checked.
 */
#include "system/drive_table.h"

#include <gtest/gtest.h>

namespace updisk::system {
namespace {

TEST(ParseDriveTable, LettersInEitherCaseRelativePathsAndEmptyEntries) {
  // Blank entries are dropped and spaces around letter and path are trimmed. The relative path is
  // joined to the second argument and normalised: /home/op/floppy/../disk becomes /home/op/disk.
  auto parsed = ParseDriveTable(";c=/srv/build;;a=floppy/../disk ; B = /media/b;", "/home/op");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const std::vector<DriveMapping>& mappings = *parsed;
  ASSERT_EQ(mappings.size(), 3u);
  EXPECT_EQ(mappings[0].letter, 'C');
  EXPECT_EQ(mappings[0].hostPath, "/srv/build");
  EXPECT_EQ(mappings[1].letter, 'A');
  EXPECT_EQ(mappings[1].hostPath, "/home/op/disk");
  EXPECT_EQ(mappings[2].letter, 'B');
  EXPECT_EQ(mappings[2].hostPath, "/media/b");
}

TEST(ParseDriveTable, MalformedTablesSayWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"C/srv", "has no \"=\""},
      {"1=/srv", "is no drive letter"},
      {"CD=/srv", "is no drive letter"},
      {"=/srv", "is no drive letter"},
      {"C=", "names no folder"},
      {"C=/a;c=/b", "drive C: is named twice"},
      {"", "names no drive"},
      {" ; ;", "names no drive"},
  };
  for (const auto& [text, reason] : cases) {
    auto parsed = ParseDriveTable(text, "/");
    EXPECT_FALSE(parsed) << text;
    const std::string& error = parsed.error().message;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(error.rfind("UPDISK_DRIVES", 0), 0u) << error;
  }
}

TEST(DriveTable, FindsDrivesByLetterInEitherCase) {
  auto table = DriveTable::FromMappings({{'C', "/srv/c"}, {'A', "/srv/a"}});
  EXPECT_NE(table.Find('c'), nullptr);
  EXPECT_EQ(table.Find('D'), nullptr);
  EXPECT_EQ(table.HostPath('a'), "/srv/a");
  EXPECT_EQ(table.HostPath('D'), "");
  // The letters come back sorted, although C was given before A.
  EXPECT_EQ(table.Letters(), (std::vector<char>{'A', 'C'}));
}

// A drive found not ready whose folder is missing is named with its path,
// and a path that holds another "X=" behind a separator other than ";" is
// told so; a drive that is ready, or that was never looked at, is not.
TEST(DriveTable, NamesEachMissingFolderItFoundNotReady) {
  const std::string there = std::filesystem::temp_directory_path().string();
  const std::string gone = "/nonexistent-updisk";
  const std::string separator =
      " looks like the start of another entry, but UPDISK_DRIVES separates its entries by \";\"";
  const struct {
    std::string table;
    std::string note;  // for the drive whose medium is checked, A:
  } cases[] = {
      {"A=" + gone + "/out", "A: " + gone + "/out (UPDISK_DRIVES): no such folder"},
      {"A=" + gone + "/c,C=/srv/c",
       "A: " + gone + "/c,C=/srv/c (UPDISK_DRIVES): no such folder; \",C=\"" + separator},
      {"A=" + gone + "/c:c=/srv/c",
       "A: " + gone + "/c:c=/srv/c (UPDISK_DRIVES): no such folder; \":c=\"" + separator},
      {"A=" + gone + "/c C=/srv/c",
       "A: " + gone + "/c C=/srv/c (UPDISK_DRIVES): no such folder; \" C=\"" + separator},
      {"A=" + gone + "/B=x", "A: " + gone + "/B=x (UPDISK_DRIVES): no such folder"},
      {"A=" + gone + "/out/DISK###.IMG",
       "A: " + gone + "/out/DISK###.IMG@1 (UPDISK_DRIVES): no such folder " + gone + "/out"},
      {"A=" + gone + "/D.IMG", "A: " + gone + "/D.IMG (UPDISK_DRIVES): no such folder " + gone},
      {"A=" + there, ""},
      {"A=" + there + "/no-such-image-updisk.IMG", ""},  // no diskette yet, as format makes one
  };
  for (const auto& c : cases) {
    // D: also has a missing folder but is never checked, so a note for it would break the expected
    // list of at most one.
    auto parsed = ParseDriveTable(c.table + ";D=" + gone + "/never-looked-at", "/");
    ASSERT_TRUE(parsed) << c.table;
    // The table is const, yet its notes change after CheckMedium: the result is remembered behind
    // the const interface.
    const DriveTable table = DriveTable::FromMappings(*parsed);
    EXPECT_TRUE(table.MissingFolderNotes().empty()) << "before any drive is looked at";
    (void)table.Find('A')->CheckMedium();
    EXPECT_EQ(table.MissingFolderNotes(),
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
        << c.table;
  }
}

}  // namespace
}  // namespace updisk::system
