// What a diskette holds, read back through the DOS layer: every file with
// its size, date and CRC-32, and the members of the archive inside its
// UPDATE.EXE. The run record notes it after each disk's copy, and
// updisk-check reads a diskette the same way to hold it against a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_drive.h"

namespace updisk::records {

struct DisketteFile {
  std::string name;  // its DOS path from the root, without the leading "\": "DATA\PRICES.DBF"
  std::uint32_t size = 0;
  std::string date;  // the last write, "2027-01-03T18:40:02"; empty where the drive keeps none
  std::uint32_t crc32 = 0;
  bool operator==(const DisketteFile&) const = default;
};

struct ArchiveMember {
  std::string name;  // its DOS name as the extractor makes it: "DATA\PRICES.DBF"
  std::uint32_t size = 0;
  std::uint32_t crc32 = 0;
  bool operator==(const ArchiveMember&) const = default;
};

struct DisketteContents {
  std::vector<DisketteFile> files;
  // The members of UPDATE.EXE in the root; empty when there is none or no
  // archive can be read in it.
  std::vector<ArchiveMember> archive;
  // Why the diskette could not be read whole, in DOS's words; empty when it
  // could.
  std::string error;
};

// The name of the program a disk's archive becomes on the diskette.
inline constexpr const char* kUpdateProgram = "UPDATE.EXE";

// Reads every file of the diskette in `drive`, directories first-found
// order from the root down, volume label excepted. Never throws: a failure
// is noted in `error`, with what was read before it.
DisketteContents ReadDisketteContents(dos::DosDrive& drive);

// The members of the ZIP archive that ends `program` (a self-extracting
// program, or a plain archive): empty when no archive can be read there.
std::vector<ArchiveMember> ArchiveMembers(std::string_view program);

// 8 lower-case hex digits: "0a1b2c3d".
std::string CrcText(std::uint32_t crc);
// The ISO 8601 form of a DOS date and time, without a zone: DOS keeps the
// local time of the machine that wrote the file.
std::string DateText(dos::DosTimestamp timestamp);

}  // namespace updisk::records
