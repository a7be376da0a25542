#include "production/archive_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/e2e_support.h"
#include "system/drive_table.h"

namespace updisk::production {
namespace {

using testing::Workspace;

// What an empty diskette holds, by what the destination's path names.
TEST(EmptyDisketteRoom, ByTheChangersNextImageOrTheMediumTheDriveNames) {
  Workspace workspace;
  workspace.MakeFolder("folder");
  workspace.WriteFile("720K.IMG", std::string(737280, '\0'));
  workspace.WriteFile("out/DISK001.IMG", std::string(737280, '\0'));
  const auto root = workspace.root();
  const auto table = [&](const std::string& entry) {
    auto mappings = system::ParseDriveTable("A=" + entry, root);
    EXPECT_TRUE(mappings.ok()) << entry;
    return system::DriveTable::FromMappings(mappings.value());
  };
  struct Case {
    std::string entry;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"folder", std::nullopt},        // a folder has no limit
      {"NEW.IMG", 1457664},            // format makes a 1.44M diskette of it
      {"720K.IMG", 730112},            // the image's own size, formatted
      {"out/DISK###.IMG", 730112},     // the changer's next image is there
      {"fresh/DISK###.IMG", 1457664},  // a blank 1.44M for a number not there
      {"out/DISK###.IMG@2", 1457664},  // the changer starts past the image
  };
  for (const Case& c : cases) {
    const system::DosSystem dos(table(c.entry));
    const auto room = EmptyDisketteRoom(dos, 'A');
    EXPECT_EQ(room ? std::optional(room->Bytes()) : std::nullopt, c.bytes) << c.entry;
  }
  EXPECT_EQ(EmptyDisketteRoom(system::DosSystem(table("folder")), 'B'), std::nullopt);
}

}  // namespace
}  // namespace updisk::production
