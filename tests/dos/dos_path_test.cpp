/*
 * Checks how typed DOS names and paths become canonical ones, mostly with tables of inputs and
 * expected results. Single names come first: cutting them to eight and three characters, wild
 * cards and drive letters. The path tests build on these and hand ResolveDosPath a current drive
 * and a callback that gives a drive's current directory. Random paths then test properties instead
 * of fixed results, and reserved device names close the run.
 */
#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include <random>

namespace updisk::dos {
namespace {

TEST(CanonicalName, UpperCasesAndCutsToEightDotThree) {
  // Without a dot, characters nine to eleven become the extension: "longfilename" gives LONGFILE
  // and NAM, and its last "e" is lost. With a dot, each side is cut on its own. The byte E4 stays
  // as it is, since only ASCII letters change case.
  const std::pair<std::string, std::string> cases[] = {
      {"readme.txt", "README.TXT"},
      {"u.bat", "U.BAT"},
      {"longfilename", "LONGFILE.NAM"},
      {"LongFileName.txt", "LONGFILE.TXT"},
      {"page.html", "PAGE.HTM"},
      {"abc.", "ABC"},
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI", "ABCDEFGH.I"},
      {"*.*", "*.*"},
      {"name?.zip", "NAME?.ZIP"},
      {"\xE4nderung.txt", "\xE4NDERUNG.TXT"},
  };
  for (const auto& [name, canonical] : cases) {
    auto result = CanonicalName(name);
    ASSERT_TRUE(result.ok()) << name;
    EXPECT_EQ(*result, canonical) << name;
  }
}

TEST(CanonicalName, RefusesInvalidCharactersAndEmptyNames) {
  for (std::string name : {"a\"b", "a+b", "a,b", "a:b", "a;b", "a<b", "a=b", "a>b", "a[b", "a]b",
                           "a|b", "", ".profile", "a.b.c", "..."}) {
    EXPECT_EQ(CanonicalName(name).error(), DosError::kInvalidName) << name;
  }
  // The literal is split because "\x01b" would be read as the single byte 1B.
  EXPECT_EQ(CanonicalName(std::string("a\x01") + "b").error(), DosError::kInvalidName);
  EXPECT_EQ(CanonicalName(std::string("a\tb")).error(), DosError::kInvalidName);
}

// Stricter than CanonicalName: "page.html" and "x*.txt" are refused here, though lower case is
// still accepted.
TEST(IsValidShortName, OnlyNamesThatNeedNoCutting) {
  const std::pair<std::string, bool> cases[] = {
      {"U.BAT", true},       {"update.rem", true}, {"NAME1.ZIP", true}, {"ABCDEFGH.XYZ", true},
      {"ABCDEFGHI", false},  {"page.html", false}, {".bashrc", false},  {".", false},
      {"..", false},         {"a+b.txt", false},   {"x*.txt", false},   {"a.b.c", false},
      {"lost+found", false}, {"", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(IsValidShortName(name), valid) << name;
}

TEST(MatchesPattern, WildCardsTheDosWay) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // Name and extension are matched apart, so "*" alone does not match A.TXT. A "?" also matches
  // the missing end of a short part: NAME fits "NAME?", but NAME12 is one character too long.
  const Case cases[] = {
      {"A.TXT", "*.*", true},
      {"README", "*.*", true},
      {"README", "*", true},
      {"A.TXT", "*", false},
      {"NAME1.ZIP", "NAME?.ZIP", true},
      {"NAME.ZIP", "NAME?.ZIP", true},
      {"NAME12.ZIP", "NAME?.ZIP", false},
      {"UPDATE.EXE", "*.EXE", true},
      {"UPDATE.EX", "*.EXE", false},
      {"UPDATE.EXE", "UPD*.E*", true},
      {"U.BAT", "u.bat", true},
      {"U.BAT", "U.BA", false},
      {"ABC", "A*C", true},  // the "*" takes the rest of the name part
      {".", "*.*", true},
      {"A.B", "?.?", true},
      {"AB.B", "?.?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

TEST(SplitDrive, LetterAndRest) {
  EXPECT_EQ(SplitDrive("a:\\X").drive, 'A');
  EXPECT_EQ(SplitDrive("a:\\X").rest, "\\X");
  EXPECT_EQ(SplitDrive("C:").rest, "");
  // A drive of 0 means that no drive letter was given; a digit before the colon is not one.
  EXPECT_EQ(SplitDrive("\\X").drive, 0);
  EXPECT_EQ(SplitDrive("1:X").drive, 0);
}

TEST(ResolveDosPath, DrivesRootsCurrentDirectoriesAndDots) {
  // Only C: has a current directory below its root, so "a:.." starts at the root and stays there.
  auto current = [](char letter) {
    return letter == 'C' ? PathComponents{"APP", "SUB"} : PathComponents{};
  };
  const std::pair<std::string, std::string> cases[] = {
      {"name1.zip", "C:\\APP\\SUB\\NAME1.ZIP"},
      {"\\u.bat", "C:\\U.BAT"},
      {"..\\x", "C:\\APP\\X"},
      {".\\.\\x", "C:\\APP\\SUB\\X"},
      {"\\..\\..\\x", "C:\\X"},
      {"..\\..\\..\\..\\etc\\passwd", "C:\\ETC\\PASSWD"},
      {"c:", "C:\\APP\\SUB"},
      {"a:", "A:\\"},
      {"a:..", "A:\\"},
      {"a:dir\\longfilename", "A:\\DIR\\LONGFILE.NAM"},
      {"C:\\APP\\", "C:\\APP"},
      {"c:/app//sub", "C:\\APP\\SUB"},
      {"z:x", "Z:\\X"},  // the letter is checked by the system, not here
  };
  for (const auto& [path, resolved] : cases) {
    auto result = ResolveDosPath(path, 'C', current);
    ASSERT_TRUE(result.ok()) << path;
    EXPECT_EQ(result->ToString(), resolved) << path;
  }
}

TEST(ResolveDosPath, BadNamesAndOverlongPaths) {
  auto root = [](char) { return PathComponents{}; };
  for (std::string path : {"a+b", "\\app\\x;y", "c:\\a|b\\c", "1:x", "a\"b", "x.y.z"}) {
    EXPECT_EQ(ResolveDosPath(path, 'C', root).error(), DosError::kInvalidName) << path;
  }
  // 128 bytes is still a path; 129 is not.
  std::string longest = "\\";
  while (longest.size() + 9 <= kMaxPathLength) longest += "ABCDEFGH\\";
  // The loop stops at 1 + 14 * 9 = 127 bytes, and this adds one X to reach 128. One more X still
  // leaves a valid last name, so only the length can cause the refusal.
  longest.resize(kMaxPathLength, 'X');
  EXPECT_TRUE(ResolveDosPath(longest, 'C', root).ok());
  EXPECT_EQ(ResolveDosPath(longest + "X", 'C', root).error(), DosError::kInvalidName);
}

// Whatever is typed, a resolved path is a list of plain canonical names: no
// empty part, no "." or "..", no separator, so nothing can climb out of a
// drive's folder.
TEST(ResolveDosPath, AnyTypedPathGivesOnlyPlainNames) {
  // The fixed seed gives the same paths in each run, so a failure can be repeated.
  std::mt19937 random(20240601);
  const std::string alphabet = "aZ.\\/:*?+ c";
  auto current = [](char) { return PathComponents{"APP"}; };
  for (int round = 0; round < 20000; ++round) {
    std::string path(random() % 40, ' ');
    for (char& c : path) c = alphabet[random() % alphabet.size()];
    auto resolved = ResolveDosPath(path, 'C', current);
    // Refusing a path is a valid outcome; the checks below concern accepted paths.
    if (!resolved) continue;
    for (const auto& name : resolved->components) {
      ASSERT_FALSE(name.empty()) << path;
      ASSERT_NE(name, ".") << path;
      ASSERT_NE(name, "..") << path;
      ASSERT_EQ(name.find_first_of("\\/:"), std::string::npos) << path;
      // Canonicalizing a second time must change nothing.
      ASSERT_EQ(*CanonicalName(name), name) << path;
    }
  }
}

}  // namespace
}  // namespace updisk::dos

namespace updisk::dos {
namespace {

TEST(IsDeviceName, TheDevicesWithOrWithoutAnExtensionInAnyCase) {
  for (const char* name : {"CON", "con", "Nul.txt", "PRN", "AUX.X", "CLOCK$", "COM1", "com9",
                           "LPT1", "lpt9.TXT", "LPT3.ZIP"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
  }
  // The number must be a single digit from 1 to 9, and a device name counts only before the dot,
  // so A.CON is an ordinary file.
  for (const char* name : {"CONS", "CO", "NULL", "COM", "COM0", "COM10", "LPT", "LPT0", "XCON",
                           "CLOCK", "A.CON", "LPT1X", ""}) {
    EXPECT_FALSE(IsDeviceName(name)) << name;
  }
}

}  // namespace
}  // namespace updisk::dos
