// Builds small ZIP archives in memory for tests: stored (uncompressed)
// entries, or entries whose deflate data is given, with their CRC-32, an
// optional archive comment, and hooks to break the archive in chosen ways.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace updisk::testing {

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// Deflate data holding `data` in stored blocks: what a deflater writes for
// data it cannot make smaller.
inline std::string StoredDeflate(const std::string& data) {
  std::string out;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 0xFFFF);
    const bool last = at + length == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out.append(data, at, length);
    at += length;
  } while (at < data.size());
  return out;
}

struct ZipFile {
  ZipFile(std::string name, std::string data) : name(std::move(name)), data(std::move(data)) {}

  std::string name;
  std::string data;  // the contents
  // For method 8: the deflate data; empty means StoredDeflate(data).
  std::string deflated;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t versionNeeded = 10;
  std::string extra;  // the extra field of both headers
  // The central record's "made by" (version 3.0, on Unix) and external
  // attributes (a Unix file of mode 644).
  std::uint16_t madeBy = 0x031e;
  std::uint32_t attributes = 0100644u << 16;
};

struct ZipWriter {
  std::vector<ZipFile> files;
  std::string comment;
  std::uint16_t diskNumber = 0;
  std::uint16_t centralDisk = 0;
  bool zip64Locator = false;

  // Offsets of the pieces in the last archive built.
  std::vector<std::size_t> localOffsets;    // of each entry's local header
  std::vector<std::size_t> centralOffsets;  // of each entry's central record
  std::size_t centralDirectoryOffset = 0;
  std::size_t endRecordOffset = 0;

  std::string Build() {
    std::string out, central;
    localOffsets.clear();
    centralOffsets.clear();
    for (const ZipFile& file : files) {
      localOffsets.push_back(out.size());
      centralOffsets.push_back(central.size());
      const std::string stored = file.method == 8 && file.deflated.empty()
                                     ? StoredDeflate(file.data)
                                     : (file.method == 8 ? file.deflated : file.data);
      const auto offset = static_cast<std::uint32_t>(out.size());
      U32(out, 0x04034b50);
      Header(out, file, stored);
      out += file.name;
      out += file.extra;
      out += stored;

      U32(central, 0x02014b50);
      U16(central, file.madeBy);
      Header(central, file, stored);
      U16(central, 0);  // comment
      U16(central, 0);  // disk start
      U16(central, 0);  // internal attributes
      U32(central, file.attributes);
      U32(central, offset);
      central += file.name;
      central += file.extra;
    }
    centralDirectoryOffset = out.size();
    for (std::size_t& at : centralOffsets) at += centralDirectoryOffset;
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

  // The fields that local header and central record share, from the
  // version needed to the extra field's length.
  static void Header(std::string& out, const ZipFile& file, const std::string& stored) {
    U16(out, file.versionNeeded);
    U16(out, file.flags);
    U16(out, file.method);
    U16(out, 0);     // time
    U16(out, 0x21);  // date: 1980-01-01
    U32(out, Crc32(file.data));
    U32(out, static_cast<std::uint32_t>(stored.size()));
    U32(out, static_cast<std::uint32_t>(file.data.size()));
    U16(out, static_cast<std::uint16_t>(file.name.size()));
    U16(out, static_cast<std::uint16_t>(file.extra.size()));
  }

  static void U16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
  }
  static void U32(std::string& out, std::uint32_t value) {
    U16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    U16(out, static_cast<std::uint16_t>(value >> 16));
  }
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
