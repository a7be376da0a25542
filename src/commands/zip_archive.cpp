#include "commands/zip_archive.h"

#include <optional>

namespace updisk::commands {

namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxCommentLength = 0xFFFF;

// Field positions inside the records.
constexpr std::size_t kEndDiskNumber = 4;
constexpr std::size_t kEndCentralDisk = 6;
constexpr std::size_t kEndEntriesOnDisk = 8;
constexpr std::size_t kEndTotalEntries = 10;
constexpr std::size_t kEndCentralSize = 12;
constexpr std::size_t kEndCentralOffset = 16;
constexpr std::size_t kEndCommentLength = 20;

constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralCompressedSize = 20;
constexpr std::size_t kCentralUncompressedSize = 24;
constexpr std::size_t kCentralNameLength = 28;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralCommentLength = 32;
constexpr std::size_t kCentralDiskStart = 34;
constexpr std::size_t kCentralLocalOffset = 42;

constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;

// Little-endian reads that refuse to look past the end of the bytes.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    if (!Has(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
  }
  std::optional<std::uint32_t> U32(std::uint64_t offset) const {
    if (!Has(offset, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(Byte(offset) | Byte(offset + 1) << 8 |
                                      Byte(offset + 2) << 16) |
           static_cast<std::uint32_t>(Byte(offset + 3)) << 24;
  }
  std::size_t size() const { return bytes_.size(); }
  std::string_view Slice(std::size_t offset, std::size_t length) const {
    return bytes_.substr(offset, length);
  }

 private:
  std::uint32_t Byte(std::uint64_t offset) const {
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(offset)]);
  }
  std::string_view bytes_;
};

ZipError NotAZip() {
  return ZipError{"not a ZIP archive"};
}
ZipError Damaged(const std::string& what) {
  return ZipError{"damaged ZIP archive: " + what};
}
ZipError Spanned() {
  return ZipError{"spanned (multi-volume) ZIP archives cannot be handled"};
}
ZipError Zip64() {
  return ZipError{"ZIP64 archives cannot be handled"};
}

// The end record is the last 22 bytes of the archive, unless a comment of
// up to 65535 bytes follows it. Searching backwards and requiring the
// comment to reach exactly to the end keeps most signatures inside a comment
// from being taken for the record; of the candidates left, the first one
// whose central directory ends where it starts wins (a comment may itself
// hold a whole end record). When none fits, the last record in the file is
// taken and its directory reported.
std::optional<std::size_t> FindEndRecord(const Reader& reader) {
  if (reader.size() < kEndRecordSize) return std::nullopt;
  const std::size_t last = reader.size() - kEndRecordSize;
  const std::size_t first = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
  std::optional<std::size_t> found;
  for (std::size_t offset = last + 1; offset-- > first;) {
    if (reader.U32(offset) != kEndRecordSignature) continue;
    const auto commentLength = reader.U16(offset + kEndCommentLength);
    if (!commentLength || offset + kEndRecordSize + *commentLength != reader.size()) continue;
    const std::uint64_t directoryEnd = std::uint64_t{*reader.U32(offset + kEndCentralOffset)} +
                                       *reader.U32(offset + kEndCentralSize);
    if (directoryEnd == offset) return offset;
    if (!found) found = offset;
  }
  return found;
}

// Reads one central-directory record at `offset` (inside the directory that
// ends at `directoryEnd`) and checks its local header.
ZipResult<ZipEntry> ReadCentralRecord(const Reader& reader, std::uint64_t offset,
                                      std::uint64_t directoryEnd, std::uint32_t directoryStart) {
  if (offset + kCentralRecordSize > directoryEnd) {
    return Damaged("the central directory ends inside an entry");
  }
  if (reader.U32(offset) != kCentralRecordSignature) {
    return Damaged("bad central directory entry");
  }
  ZipEntry entry;
  entry.centralRecordOffset = static_cast<std::size_t>(offset);
  entry.crc32 = *reader.U32(offset + kCentralCrc);
  entry.compressedSize = *reader.U32(offset + kCentralCompressedSize);
  entry.uncompressedSize = *reader.U32(offset + kCentralUncompressedSize);
  entry.localHeaderOffset = *reader.U32(offset + kCentralLocalOffset);
  const std::uint16_t diskStart = *reader.U16(offset + kCentralDiskStart);
  const std::uint64_t nameLength = *reader.U16(offset + kCentralNameLength);
  const std::uint64_t extraLength = *reader.U16(offset + kCentralExtraLength);
  const std::uint64_t commentLength = *reader.U16(offset + kCentralCommentLength);

  if (entry.compressedSize == kZip64Marker32 || entry.uncompressedSize == kZip64Marker32 ||
      entry.localHeaderOffset == kZip64Marker32 || diskStart == kZip64Marker16) {
    return Zip64();
  }
  if (diskStart != 0) return Spanned();
  if (offset + kCentralRecordSize + nameLength + extraLength + commentLength > directoryEnd) {
    return Damaged("a central directory entry runs past the directory");
  }
  entry.name = std::string(reader.Slice(static_cast<std::size_t>(offset + kCentralRecordSize),
                                        static_cast<std::size_t>(nameLength)));

  // The entry's local header and data must lie before the central directory.
  const std::uint64_t local = entry.localHeaderOffset;
  if (local + kLocalHeaderSize > directoryStart || reader.U32(local) != kLocalHeaderSignature) {
    return Damaged("entry \"" + entry.name + "\" has no local header where the directory says");
  }
  const std::uint64_t localName = *reader.U16(local + kLocalNameLength);
  const std::uint64_t localExtra = *reader.U16(local + kLocalExtraLength);
  if (local + kLocalHeaderSize + localName + localExtra + entry.compressedSize > directoryStart) {
    return Damaged("the data of entry \"" + entry.name + "\" runs past the archive's data");
  }
  return entry;
}

}  // namespace

ZipResult<ZipLayout> ReadZipLayout(std::string_view archive) {
  const Reader reader(archive);
  const auto endRecord = FindEndRecord(reader);
  if (!endRecord) return NotAZip();

  const std::size_t end = *endRecord;
  const std::uint16_t diskNumber = *reader.U16(end + kEndDiskNumber);
  const std::uint16_t centralDisk = *reader.U16(end + kEndCentralDisk);
  const std::uint16_t entriesOnDisk = *reader.U16(end + kEndEntriesOnDisk);
  const std::uint16_t totalEntries = *reader.U16(end + kEndTotalEntries);
  const std::uint32_t centralSize = *reader.U32(end + kEndCentralSize);
  const std::uint32_t centralOffset = *reader.U32(end + kEndCentralOffset);

  // ZIP64 first: its markers would otherwise look like disk numbers.
  const bool hasLocator =
      end >= kZip64LocatorSize && reader.U32(end - kZip64LocatorSize) == kZip64LocatorSignature;
  if (hasLocator || diskNumber == kZip64Marker16 || centralDisk == kZip64Marker16 ||
      entriesOnDisk == kZip64Marker16 || totalEntries == kZip64Marker16 ||
      centralSize == kZip64Marker32 || centralOffset == kZip64Marker32) {
    return Zip64();
  }
  if (diskNumber != 0 || centralDisk != 0 || entriesOnDisk != totalEntries) return Spanned();

  // Without ZIP64 records the central directory ends where the end record
  // starts. Anything else is a damaged archive or one with bytes in front of
  // it whose offsets were never adjusted; either way its offsets are wrong.
  if (std::uint64_t{centralOffset} + centralSize != end) {
    return Damaged("the central directory is not where the end record says");
  }

  ZipLayout layout;
  layout.centralDirectoryOffset = centralOffset;
  layout.centralDirectorySize = centralSize;
  layout.endRecordOffset = end;
  std::uint64_t offset = centralOffset;
  for (std::uint16_t index = 0; index < totalEntries; ++index) {
    auto entry = ReadCentralRecord(reader, offset, end, centralOffset);
    if (!entry.ok()) return ZipError{entry.error()};
    const std::uint64_t nameLength = *reader.U16(offset + kCentralNameLength);
    const std::uint64_t extraLength = *reader.U16(offset + kCentralExtraLength);
    const std::uint64_t commentLength = *reader.U16(offset + kCentralCommentLength);
    offset += kCentralRecordSize + nameLength + extraLength + commentLength;
    layout.entries.push_back(std::move(entry).value());
  }
  if (offset != end) return Damaged("the central directory holds more than its entries");
  return layout;
}

namespace {

void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes[offset++] = static_cast<char>((value >> shift) & 0xFF);
  }
}

}  // namespace

ZipResult<std::string> MakeSelfExtracting(std::string_view stub, std::string_view archive) {
  auto layout = ReadZipLayout(archive);
  if (!layout.ok()) return ZipError{layout.error()};

  // Every moved offset must still fit in 32 bits without becoming the
  // ZIP64 marker; the central directory's offset is the largest of them.
  if (std::uint64_t{layout.value().centralDirectoryOffset} + stub.size() >= kZip64Marker32) {
    return ZipError{"the archive is too large to put behind the extractor"};
  }
  const auto shift = static_cast<std::uint32_t>(stub.size());

  std::string program;
  program.reserve(stub.size() + archive.size());
  program.append(stub);
  program.append(archive);
  for (const ZipEntry& entry : layout.value().entries) {
    PutU32(program, stub.size() + entry.centralRecordOffset + kCentralLocalOffset,
           entry.localHeaderOffset + shift);
  }
  PutU32(program, stub.size() + layout.value().endRecordOffset + kEndCentralOffset,
         layout.value().centralDirectoryOffset + shift);
  return program;
}

}  // namespace updisk::commands
