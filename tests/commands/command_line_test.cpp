/*
 * Pins down how a typed command line is taken apart: first into a name and an argument string,
 * then into paths and switches, with separate checks for drive changes, VERIFY's argument, name
 * masks and COPY's count line. The tests pass literal text to free functions and share no state,
 * so they can run in any order.
 */
#include "commands/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace updisk::commands {
namespace {

using ::testing::ElementsAre;

TEST(CommandLine, NameEndsAtBlankPathOrSwitch) {
  struct Case {
    const char* text;
    const char* name;
    const char* arguments;
  };
  // A backslash or slash that ends the name stays at the front of the arguments, while blanks
  // around both parts are dropped. Dots do not end a name, so "CD.." comes back whole.
  for (const Case& c : std::vector<Case>{
           {"copy update.exe A:", "copy", "update.exe A:"},
           {"  del\tupdate.exe  ", "del", "update.exe"},
           {"CD\\APP", "CD", "\\APP"},
           {"DIR/W", "DIR", "/W"},
           {"CD..", "CD..", ""},
           {"zip2exe -j NAME1", "zip2exe", "-j NAME1"},
           {"", "", ""},
       }) {
    const CommandLine line = SplitCommandLine(c.text);
    EXPECT_EQ(line.name, c.name) << c.text;
    EXPECT_EQ(line.arguments, c.arguments) << c.text;
  }
}

TEST(CommandLine, SplitsAtBlanksAndTabs) {
  EXPECT_THAT(SplitAtBlanks("  zip2exe  -j\tNAME1 "), ElementsAre("zip2exe", "-j", "NAME1"));
  EXPECT_TRUE(SplitAtBlanks(" \t ").empty());
}

TEST(CommandLine, DriveChangeIsALetterAndAColonAlone) {
  EXPECT_EQ(DriveChangeLetter("C:"), 'C');
  EXPECT_EQ(DriveChangeLetter(" a: "), 'A');
  EXPECT_EQ(DriveChangeLetter("C:\\"), std::nullopt);
  EXPECT_EQ(DriveChangeLetter("1:"), std::nullopt);
  EXPECT_EQ(DriveChangeLetter("CD"), std::nullopt);
}

TEST(CommandLine, ArgumentsSeparatePathsFromSwitches) {
  const Arguments format = ParseArguments("A: /u/q");
  EXPECT_THAT(format.paths, ElementsAre("A:"));
  EXPECT_THAT(format.switches, ElementsAre('U', 'Q'));
  EXPECT_TRUE(format.badSwitch.empty());

  const Arguments copy = ParseArguments("update.exe A:/v");
  EXPECT_THAT(copy.paths, ElementsAre("update.exe", "A:"));
  EXPECT_TRUE(copy.Has('V'));

  // A switch is a single letter; a longer one is handed back as typed, slash included, for the
  // error message.
  EXPECT_EQ(ParseArguments("A: /XY").badSwitch, "/XY");
}

TEST(CommandLine, VerifyTakesOnOrOffInAnyCase) {
  EXPECT_EQ(ParseVerifyArgument(""), VerifyRequest::kShow);
  EXPECT_EQ(ParseVerifyArgument(" on"), VerifyRequest::kOn);
  EXPECT_EQ(ParseVerifyArgument("OFF "), VerifyRequest::kOff);
  EXPECT_EQ(ParseVerifyArgument("maybe"), VerifyRequest::kInvalid);
}

TEST(CommandLine, NameMaskTakesPartsOfTheSourceName) {
  struct Case {
    const char* source;
    const char* mask;
    const char* result;
  };
  for (const Case& c : std::vector<Case>{
           {"NAME1.ZIP", "*.BAK", "NAME1.BAK"},
           {"NAME1.ZIP", "*.*", "NAME1.ZIP"},
           {"NAME1.ZIP", "X?????.*", "XAME1.ZIP"},
           {"NAME1.ZIP", "*", "NAME1"},
           {"README", "*.TXT", "README.TXT"},
           {"AB.C", "???X.*", "ABX.C"},
       }) {
    EXPECT_EQ(ApplyNameMask(c.source, c.mask), c.result) << c.source << " " << c.mask;
  }
}

TEST(CommandLine, CopiedCountIsRightAlignedInNinePlaces) {
  EXPECT_EQ(CopiedCountText(1), "        1 file(s) copied");
  EXPECT_EQ(CopiedCountText(12), "       12 file(s) copied");
}

}  // namespace
}  // namespace updisk::commands
