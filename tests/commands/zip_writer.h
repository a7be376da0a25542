// Builds small ZIP archives in memory for tests: stored (uncompressed)
// entries with their CRC-32, an optional archive comment, and hooks to break
// the archive in chosen ways.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace updisk::testing {

// Bitwise CRC-32 as ZIP uses it, lowest bit first. Bytes are taken as unsigned so that values from
// 0x80 up do not spread their sign into the upper bits. Empty input gives 0.
inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0 - (crc & 1) is a mask: all ones when the low bit is set, which applies the polynomial, and
    // zero otherwise.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

struct ZipWriter {
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::string comment;
  // Both disk numbers go into the end record unchecked; a nonzero value makes the archive claim to
  // span disks.
  std::uint16_t diskNumber = 0;
  std::uint16_t centralDisk = 0;
  // Puts a 20-byte ZIP64 locator between the central directory and the end record.
  bool zip64Locator = false;

  // Offsets of the pieces in the last archive built.
  std::size_t centralDirectoryOffset = 0;
  std::size_t endRecordOffset = 0;

  // One file "A" holding "xy" gives a local part of 30 + 1 + 2 = 33 bytes, a central directory of
  // 46 + 1 = 47 at offset 33, and an end record at 80, 102 bytes in all.
  std::string Build() {
    std::string out, central;
    for (const auto& [name, data] : files) {
      // Must be read before the header is appended, as the central entry points to the header's
      // first byte.
      const auto offset = static_cast<std::uint32_t>(out.size());
      const std::uint32_t crc = Crc32(data);
      const auto size = static_cast<std::uint32_t>(data.size());
      U32(out, 0x04034b50);
      U16(out, 10);    // version needed
      U16(out, 0);     // flags
      U16(out, 0);     // stored
      U16(out, 0);     // time
      U16(out, 0x21);  // date: 1980-01-01
      U32(out, crc);
      U32(out, size);
      U32(out, size);
      U16(out, static_cast<std::uint16_t>(name.size()));
      U16(out, 0);
      out += name;
      out += data;

      U32(central, 0x02014b50);
      U16(central, 0x031e);  // made by: Unix
      U16(central, 10);
      U16(central, 0);
      U16(central, 0);
      U16(central, 0);
      U16(central, 0x21);
      U32(central, crc);
      U32(central, size);
      U32(central, size);
      U16(central, static_cast<std::uint16_t>(name.size()));
      U16(central, 0);  // extra
      U16(central, 0);  // comment
      U16(central, 0);  // disk start
      U16(central, 0);  // internal attributes
      // The upper half holds the Unix mode, a regular file with rw-r--r--, matching the Unix maker
      // above.
      U32(central, 0100644u << 16);
      U32(central, offset);
      central += name;
    }
    centralDirectoryOffset = out.size();
    out += central;
    if (zip64Locator) {
      U32(out, 0x07064b50);
      U32(out, 0);
      U32(out, 0);
      U32(out, 0);
      U32(out, 1);
    }
    endRecordOffset = out.size();
    U32(out, 0x06054b50);
    U16(out, diskNumber);
    U16(out, centralDisk);
    U16(out, static_cast<std::uint16_t>(files.size()));
    U16(out, static_cast<std::uint16_t>(files.size()));
    U32(out, static_cast<std::uint32_t>(central.size()));
    U32(out, static_cast<std::uint32_t>(centralDirectoryOffset));
    U16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
    return out;
  }

  // Low byte first, as ZIP requires: 0x031e becomes 1E 03.
  static void U16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
  }
  static void U32(std::string& out, std::uint32_t value) {
    U16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    U16(out, static_cast<std::uint16_t>(value >> 16));
  }
  // Overwrites bytes of a built archive in place, so offset + 1 must lie inside it. For example,
  // endRecordOffset + 10 is the total entry count.
  static void PutU16(std::string& out, std::size_t offset, std::uint16_t value) {
    out[offset] = static_cast<char>(value & 0xFF);
    out[offset + 1] = static_cast<char>(value >> 8);
  }
  static void PutU32(std::string& out, std::size_t offset, std::uint32_t value) {
    PutU16(out, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
  }
};

}  // namespace updisk::testing
