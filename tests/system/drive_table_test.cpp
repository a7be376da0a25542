/*
 * Checks the way from a drive table written as text to a lookup by letter. ParseDriveTable gives
 * either mappings or a message saying why not, and DriveTable then answers for letters in either
 * case.
 */
#include "system/drive_table.h"

#include <gtest/gtest.h>

namespace updisk::system {
namespace {

TEST(ParseDriveTable, LettersInEitherCaseRelativePathsAndEmptyEntries) {
  // Mappings keep the order of the text, and blanks around letter and path are dropped. The
  // relative path is joined to /home/op and its "floppy/.." resolved, leaving /home/op/disk.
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
    // Searching backwards from position 0 can match only there, so the message must begin with
    // this word.
    EXPECT_EQ(error.rfind("UPDISK_DRIVES", 0), 0u) << error;
  }
}

TEST(DriveTable, FindsDrivesByLetterInEitherCase) {
  auto table = DriveTable::FromMappings({{'C', "/srv/c"}, {'A', "/srv/a"}});
  EXPECT_NE(table.Find('c'), nullptr);
  EXPECT_EQ(table.Find('D'), nullptr);
  EXPECT_EQ(table.HostPath('a'), "/srv/a");
  EXPECT_EQ(table.HostPath('D'), "");
  // The mappings came in as C, A; the letters come out sorted.
  EXPECT_EQ(table.Letters(), (std::vector<char>{'A', 'C'}));
}

}  // namespace
}  // namespace updisk::system
