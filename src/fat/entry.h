// The 32-byte entries of a FAT directory: 8.3 names, attributes, the first
// cluster, the size and the time stamps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/drive.h"

namespace updisk::fat {

inline constexpr std::size_t kEntryBytes = 32;

inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
inline constexpr std::uint8_t kLongName = 0x0F;  // the attributes of a long-name part

inline constexpr std::uint8_t kEndOfDirectory =
    0x00;                                       // first name byte: this and all after are free
inline constexpr std::uint8_t kDeleted = 0xE5;  // first name byte of a deleted entry

using Entry = std::span<std::uint8_t, kEntryBytes>;
using ConstEntry = std::span<const std::uint8_t, kEntryBytes>;

enum class Kind {
  kEnd,       // the end of the directory
  kFree,      // a deleted entry (or one without a name)
  kLongName,  // a part of a long name
  kLabel,     // the volume label
  kFile,      // a file or a subdirectory
};
Kind KindOf(ConstEntry entry);

inline std::uint8_t Attributes(ConstEntry entry) {
  return entry[11];
}
std::uint32_t FirstCluster(ConstEntry entry);
std::uint32_t Size(ConstEntry entry);
void SetFirstCluster(Entry entry, std::uint32_t cluster);
void SetSize(Entry entry, std::uint32_t size);

// "NAME.EXT" (upper case, no blanks), "." and ".."; a label's 11 characters
// without trailing blanks.
std::string NameOf(ConstEntry entry);
// NameOf(entry) == name, without making the name: a search compares it
// with every entry of a directory.
bool HasName(ConstEntry entry, std::string_view name);
dos::DirEntry ToDirEntry(ConstEntry entry);

// The 11 name bytes of a canonical 8.3 name; nullopt when it has none (too
// long a part, a second point, a blank name, "." or "..").
std::optional<std::array<std::uint8_t, 11>> EncodeName(std::string_view name);

// A fresh entry (archive bit, created and written now).
void MakeEntry(Entry entry, const std::array<std::uint8_t, 11>& name, std::uint8_t attributes,
               std::uint32_t cluster);
// Stamps the time of the last write with the local time now.
void StampWritten(Entry entry);
// The time of the last write, or sets it (the archive bit with it).
dos::DosTimestamp WrittenAt(ConstEntry entry);
void SetWritten(Entry entry, dos::DosTimestamp written);

}  // namespace updisk::fat
