/*
 * Reads and writes the fields of a 32-byte FAT directory entry in place, and turns an entry into a
 * DirEntry. Nothing is kept between calls: the state is in the bytes passed in. KindOf tells
 * whether the bytes are a label, a file or no live entry, and NameOf, HasName and ToDirEntry
 * choose their reading by it. EncodeName and MakeEntry go the other way, from a name to a fresh
 * entry.
 */
#include "fat/entry.h"

#include <algorithm>

#include "dos/ascii.h"
#include "dos/dos_time.h"
#include "fat/layout.h"

namespace updisk::fat {

namespace {

constexpr std::uint8_t kStandsForE5 = 0x05;  // a first name byte 0xE5 is kept as 0x05

// Only trailing blanks go; a blank inside the field stays part of the text.
std::string Trimmed(ConstEntry entry, std::size_t from, std::size_t count) {
  std::string text;
  for (std::size_t at = from; at < from + count; ++at)
    text += dos::AsciiUpper(static_cast<char>(entry[at]));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The DOS time and date words of the moment written now (dos::StampTime).
void PutTime(Entry entry, std::size_t timeAt, std::size_t dateAt) {
  const dos::DosTimestamp now = dos::DosTimestampOf(dos::StampTime());
  Put16(entry, timeAt, now.time);
  Put16(entry, dateAt, now.date);
}

}  // namespace

// The first byte decides before the attributes do, since a free entry's attribute byte may still
// hold old bits.
Kind KindOf(ConstEntry entry) {
  if (entry[0] == kEndOfDirectory) return Kind::kEnd;
  if (entry[0] == kDeleted || entry[0] == ' ') return Kind::kFree;
  // Tested before the label: 0x0F contains the label bit 0x08, so a long-name part would otherwise
  // pass for a label.
  if ((entry[11] & 0x3F) == kLongName) return Kind::kLongName;
  if ((entry[11] & kVolumeLabel) != 0) return Kind::kLabel;
  return Kind::kFile;
}

std::uint32_t FirstCluster(ConstEntry entry) {
  return Get16(entry, 26);
}
std::uint32_t Size(ConstEntry entry) {
  return Get32(entry, 28);
}
void SetFirstCluster(Entry entry, std::uint32_t cluster) {
  Put16(entry, 26, cluster);
}
void SetSize(Entry entry, std::uint32_t size) {
  Put32(entry, 28, size);
}

// The bytes "README  TXT" give "README.TXT". A blank extension adds no point, which is also what
// keeps "." and ".." as they are.
std::string NameOf(ConstEntry entry) {
  if (KindOf(entry) == Kind::kLabel) return Trimmed(entry, 0, 11);
  std::string name = Trimmed(entry, 0, 8);
  if (!name.empty() && entry[0] == kStandsForE5) name[0] = static_cast<char>(0xE5);
  const std::string extension = Trimmed(entry, 8, 3);
  if (!extension.empty()) name += "." + extension;
  return name;
}

// Must agree with NameOf for every kind of entry, so a change to one needs the same change in the
// other. The entry's bytes are upper-cased but `name` is not, so a lower-case name never matches.
bool HasName(ConstEntry entry, std::string_view name) {
  if (KindOf(entry) == Kind::kLabel) return NameOf(entry) == name;
  std::size_t baseEnd = 8;
  while (baseEnd > 0 && entry[baseEnd - 1] == ' ') --baseEnd;
  std::size_t extensionEnd = 11;
  while (extensionEnd > 8 && entry[extensionEnd - 1] == ' ') --extensionEnd;
  const std::size_t extension = extensionEnd - 8;
  // For "README  TXT" the length must be 6 + 1 + 3 = 10. The check also keeps the indexing of
  // `name` below within its bounds.
  if (name.size() != baseEnd + (extension == 0 ? 0 : 1 + extension)) return false;
  const auto same = [&](std::size_t at, std::size_t from) {
    return static_cast<char>(name[at]) == dos::AsciiUpper(static_cast<char>(entry[from]));
  };
  for (std::size_t at = 0; at < baseEnd; ++at) {
    const bool standsForE5 = at == 0 && entry[0] == kStandsForE5;
    if (standsForE5 ? static_cast<unsigned char>(name[0]) != 0xE5 : !same(at, at)) return false;
  }
  if (extension == 0) return true;
  if (name[baseEnd] != '.') return false;
  for (std::size_t at = 0; at < extension; ++at) {
    if (!same(baseEnd + 1 + at, 8 + at)) return false;
  }
  return true;
}

dos::DirEntry ToDirEntry(ConstEntry entry) {
  const std::uint8_t attributes = Attributes(entry);
  dos::DirEntry result;
  result.name = NameOf(entry);
  result.volumeLabel = KindOf(entry) == Kind::kLabel;
  result.directory = !result.volumeLabel && (attributes & kDirectory) != 0;
  result.readOnly = (attributes & kReadOnly) != 0;
  result.hidden = (attributes & kHidden) != 0;
  result.system = (attributes & kSystem) != 0;
  // A directory is reported with size 0, whatever its size field holds.
  result.size = result.directory ? 0 : Size(entry);
  result.written = WrittenAt(entry);
  return result;
}

std::optional<std::array<std::uint8_t, 11>> EncodeName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  // "." and ".." fail here through their empty base. A leading blank is refused because KindOf
  // would take the finished entry for a free one.
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos || base.front() == ' ') {
    return std::nullopt;
  }
  std::array<std::uint8_t, 11> bytes;
  bytes.fill(' ');
  for (std::size_t at = 0; at < base.size(); ++at) bytes[at] = static_cast<std::uint8_t>(base[at]);
  for (std::size_t at = 0; at < extension.size(); ++at) {
    bytes[8 + at] = static_cast<std::uint8_t>(extension[at]);
  }
  // Stored as it is, 0xE5 would mark the new entry as deleted; NameOf and HasName turn 0x05 back.
  if (bytes[0] == kDeleted) bytes[0] = kStandsForE5;
  return bytes;
}

void MakeEntry(Entry entry, const std::array<std::uint8_t, 11>& name, std::uint8_t attributes,
               std::uint32_t cluster) {
  // Clearing first leaves the size at 0, so a caller with data sets it afterwards.
  std::fill(entry.begin(), entry.end(), 0);
  std::copy(name.begin(), name.end(), entry.begin());
  entry[11] = attributes;
  PutTime(entry, 14, 16);              // created
  // Copies the creation date, so it has to come after the line that writes offset 16.
  Put16(entry, 18, Get16(entry, 16));  // last accessed: the date only
  PutTime(entry, 22, 24);              // written
  SetFirstCluster(entry, cluster);
}

void StampWritten(Entry entry) {
  PutTime(entry, 22, 24);
  entry[11] |= kArchive;
}

dos::DosTimestamp WrittenAt(ConstEntry entry) {
  return dos::DosTimestamp{.date = static_cast<std::uint16_t>(Get16(entry, 24)),
                           .time = static_cast<std::uint16_t>(Get16(entry, 22))};
}

void SetWritten(Entry entry, dos::DosTimestamp written) {
  Put16(entry, 22, written.time);
  Put16(entry, 24, written.date);
  entry[11] |= kArchive;
}

}  // namespace updisk::fat
