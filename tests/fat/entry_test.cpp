/*
 * Cross-checks two readings of a directory entry's name: HasName, which compares in place, must
 * answer as NameOf does when its result is compared with the same name. No expected answers are
 * listed, so a change to one function that the other does not follow shows up here.
 */
#include "fat/entry.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace updisk::fat {
namespace {

// A search compares a name with the entry's bytes in place: it must agree
// with the name the entry shows, for the odd entries a damaged or foreign
// diskette holds too.
TEST(EntryName, HasNameAgreesWithTheNameShown) {
  // Each string is the 11 name bytes as stored: eight for the name, three for the extension,
  // padded with spaces and without a dot between them. "\x05" stands apart because the "BC" after
  // it would be read as more hex digits.
  const std::array<std::string, 12> raw = {"ONE     TXT",
                                           "one     txt",
                                           "A B     C D",
                                           "\x05"
                                           "BC     TXT",
                                           "README     ",
                                           "A.B        ",
                                           "A       .B ",
                                           "ABCDEFGHIJK",
                                           ".          ",
                                           "..         ",
                                           "X          ",
                                           "LABEL      "};
  // FAT stores a first byte of 0xE5 as 0x05, as 0xE5 there marks a deleted entry, so both
  // spellings are tried.
  const std::array<std::string, 14> names = {"ONE.TXT",
                                             "one.txt",
                                             "A B.C D",
                                             "\xE5"
                                             "BC.TXT",
                                             "\x05"
                                             "BC.TXT",
                                             "README",
                                             "README.",
                                             "A.B",
                                             "A..B",
                                             "ABCDEFGH.IJK",
                                             ".",
                                             "..",
                                             "X",
                                             "LABEL"};
  for (const auto& bytes : raw) {
    // The attributes are varied because the two must agree for plain files, directories and labels
    // alike.
    for (const std::uint8_t attributes : {std::uint8_t{0}, kDirectory, kVolumeLabel}) {
      std::array<std::uint8_t, kEntryBytes> entry{};
      for (std::size_t at = 0; at < 11; ++at) entry[at] = static_cast<std::uint8_t>(bytes[at]);
      entry[11] = attributes;
      for (const auto& name : names) {
        // Most pairs do not match, and there both sides must be false.
        EXPECT_EQ(HasName(entry, name), NameOf(entry) == name)
            << "entry \"" << bytes << "\", name \"" << name << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace updisk::fat
