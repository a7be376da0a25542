/*
 * Turns a ZIP archive into a checked ZipLayout and rewrites its directory for a new position.
 * ReadZipLayout starts at the end: ReadEndRecord finds the end record in the last bytes, then the
 * directory is loaded as one string. Each record that ReadCentralRecord parses goes straight to
 * LocateEntryData, which holds it against the local header and works out where the entry ends.
 * CheckEntriesApart comes last because it compares these ends and the names across all entries.
 * MovedDirectory relies on the positions established here, so it expects a layout that
 * ReadZipLayout returned. The first error ends the work and is handed up as a value.
 */
#include "zip/archive.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "dos/ascii.h"
#include "portable/zipdir.h"

namespace updisk::zip {

using dos::Done;
using dos::ErrorText;
using dos::Result;
using dos::StatusOf;

namespace {

// Written as Reader::U32 returns them, low byte first: 0x04034b50 stands in the archive as the
// bytes 50 4B 03 04.
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

// For the end, central and local records this is the fixed part only; names, extra fields and
// comments follow it, with lengths of their own.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kDataDescriptorSize = 12;  // without its optional signature
constexpr std::size_t kMaxCommentLength = 0xFFFF;

// Field positions inside the records.
constexpr std::size_t kEndCentralOffset = 16;

constexpr std::size_t kCentralVersionNeeded = 6;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralLocalOffset = 42;

constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

// In a plain ZIP field this value means that the real one is in a ZIP64 record, so no ordinary
// offset may reach it.
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// With this flag, the CRC and sizes are repeated in a descriptor after the data, which belongs to
// the entry's bytes.
constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;

// Little-endian reads that refuse to look past the end of the bytes.
class Reader {
 public:
  // Keeps only a view, so the string behind it must outlive the reader and stay unchanged.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // Subtracts instead of adding offset and length, so a huge value cannot wrap around and pass.
  // With 10 bytes, offset 8 and length 4, it compares 4 with the 2 that are left and refuses.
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
  // Unlike U16 and U32, this has no way to report a bad range: substr cuts a length that is too
  // long and throws for an offset past the end. Check the range before calling.
  std::string_view Slice(std::uint64_t offset, std::uint64_t length) const {
    return bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

 private:
  std::uint32_t Byte(std::uint64_t offset) const {
    // Goes through unsigned char because a plain char may be signed: 0xFF would then widen to
    // 0xFFFFFFFF and spoil the bytes it is joined with.
    return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(offset)]);
  }
  std::string_view bytes_;
};

ErrorText NotAZip() {
  return ErrorText{"not a ZIP archive"};
}
ErrorText Damaged(const std::string& what) {
  return ErrorText{"damaged ZIP archive: " + what};
}
ErrorText Spanned() {
  return ErrorText{"spanned (multi-volume) ZIP archives cannot be handled"};
}
ErrorText Zip64() {
  return ErrorText{"ZIP64 archives cannot be handled"};
}
std::string Quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}
ErrorText EntryDamaged(std::string_view name, const std::string& what) {
  return Damaged(Quoted(name) + ": " + what);
}

// Reads `length` bytes at `offset`, which the caller has checked to lie
// inside the archive.
Result<std::string, ErrorText> ReadBytes(ArchiveSource& archive, std::uint64_t offset,
                                         std::uint64_t length) {
  // The string gets its full size first because ReadAt fills a span and cannot grow it. The
  // caller's range check therefore also limits how much is allocated.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (auto read = archive.ReadAt(offset, bytes); !read.ok()) return read.error();
  return bytes;
}

// Gives the portable C functions the unsigned bytes they take. The pointer is good only as long as
// the storage behind the view.
const unsigned char* Bytes(std::string_view bytes, std::uint64_t offset = 0) {
  return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

// The end record is the last place in the archive that can be one, by the
// extractor's own rule (portable/zipdir.h): its signature, with a comment
// that reaches exactly to the end. `tail` holds the archive's last bytes,
// from `tailStart` on; the search goes back from `before`.
std::optional<std::uint64_t> FindEndRecord(const Reader& tail, std::uint64_t tailStart,
                                           std::uint64_t before) {
  const std::uint64_t size = tailStart + tail.size();
  // The counter drops inside the test, so the first position tried is the one just below `before`,
  // and position 0 is still tried although the type is unsigned.
  for (std::uint64_t offset = before - tailStart; offset-- > 0;) {
    // Too close to the end for a whole record. In a tail of 100 bytes, 78 is the highest position
    // that passes, as 78 + 22 = 100.
    if (offset + kEndRecordSize > tail.size()) continue;
    // The length passed always runs to the end of the archive, even when `before` is lower. A
    // second search can thus find an earlier record whose comment contains the later one.
    if (upd_is_end_record(Bytes(tail.Slice(0, tail.size()), offset), size - tailStart - offset)) {
      return tailStart + offset;
    }
  }
  return std::nullopt;
}

// Why DOS cannot take a name, by a name verdict of portable/zipdir.h.
std::string NameRefusal(int verdict, std::string_view name) {
  switch (verdict) {
    case UPD_ZIP_NAME_TOO_LONG:
      return "name too long for DOS (at most " + std::to_string(UPD_MAX_NAME) +
             " characters with its directories)";
    case UPD_ZIP_NAME_CHARACTER:
      return "holds a character that DOS refuses in names";
    case UPD_ZIP_NAME_DEVICE:
      return "names a DOS device, not a file";
    case UPD_ZIP_NAME_RESERVED:
      return std::string("the extractor writes every file as ") + UPD_TEMP_NAME + " first";
    case UPD_ZIP_NAME_UTF8:
      return "a UTF-8 name that code page 437 cannot write";
    case UPD_ZIP_NAME_BYTES:
      return "a name from Unix that is neither ASCII nor UTF-8";
    case UPD_ZIP_NAME_ON_FILE:
      return "another entry is a file named like a directory of its path";
    default:
      // Also takes verdicts that EntryRefusal passes on without a case of its own.
      return name.empty() ? "an entry without a name" : "not a DOS 8.3 name";
  }
}

// Checks that an extra field is a sequence of whole blocks and holds no
// ZIP64 block.
StatusOf<ErrorText> CheckExtraField(std::string_view name, std::string_view extra) {
  const Reader reader(extra);
  std::uint64_t offset = 0;
  // A block is a two-byte id, a two-byte length and that many bytes. A block of length 9 advances
  // the offset by 13; one of length 0 still advances it by 4, so the loop ends. An empty field
  // passes, while one to three stray bytes at the end fail because the id or length cannot be
  // read.
  while (offset < extra.size()) {
    const auto id = reader.U16(offset);
    const auto length = reader.U16(offset + 2);
    if (!id || !length || !reader.Has(offset + 4, *length)) {
      return EntryDamaged(name, "bad extra field");
    }
    if (*id == kZip64ExtraId) return Zip64();
    offset += 4 + *length;
  }
  return Done{};
}

// Why the extractor cannot unpack an entry, by a verdict of portable/zipdir.h.
ErrorText EntryRefusal(int verdict, const ZipEntry& entry, unsigned versionNeeded) {
  const std::string name = Quoted(entry.name);
  switch (verdict) {
    case UPD_ZIP_ZIP64:
      return Zip64();
    case UPD_ZIP_SPANNED:
      return Spanned();
    case UPD_ZIP_ENCRYPTED:
      return ErrorText{name + ": encrypted entries cannot be extracted"};
    case UPD_ZIP_METHOD:
      return ErrorText{name + ": compression method " + std::to_string(entry.method) +
                       " cannot be extracted (only stored and deflated)"};
    case UPD_ZIP_VERSION:
      // The version is stored as ten times its number: 45 is shown as 4.5.
      return ErrorText{name + ": needs ZIP version " + std::to_string(versionNeeded / 10) + "." +
                       std::to_string(versionNeeded % 10) + " to extract (2.0 at most)"};
    case UPD_ZIP_LINK:
      return ErrorText{name +
                       ": a symbolic link, not a file (zip without -y stores the file it "
                       "points to)"};
    case UPD_ZIP_NOT_A_FILE:
      return ErrorText{name +
                       ": neither a file nor a directory (a device, FIFO, socket or volume "
                       "label)"};
    case UPD_ZIP_DAMAGED:
      // One verdict covers two faults; the trailing backslash of the DOS name marks a directory
      // and picks the wording. So dosName must be filled in before this is called.
      return EntryDamaged(entry.name, entry.dosName.ends_with('\\') ? "a directory entry holds data"
                                                                    : "stored sizes disagree");
    default:
      // What is left is taken as a verdict on the name.
      return ErrorText{name + ": " + NameRefusal(verdict, entry.name)};
  }
}

// Reads one central-directory record at `offset` of the directory bytes,
// which end at `directoryEnd`; `length` gets the record's length.
Result<ZipEntry, ErrorText> ReadCentralRecord(const Reader& directory, std::uint64_t offset,
                                              std::uint64_t directoryEnd, std::uint64_t& length) {
  // Measured against directoryEnd and not the reader's size, because the reader's bytes go on with
  // the end record and the comment. A record must not borrow from those. Passing this check is
  // also what allows the U16 results below to be dereferenced.
  if (offset + kCentralRecordSize > directoryEnd ||
      directory.U32(offset) != kCentralRecordSignature) {
    return Damaged("bad central directory entry");
  }
  upd_central central;
  // The verdict is kept for later, so that a refusal can name the entry and give its method.
  int verdict = upd_read_central(Bytes(directory.Slice(offset, kCentralRecordSize)), &central);
  ZipEntry entry;
  entry.flags = static_cast<std::uint16_t>(central.flags);
  entry.method = static_cast<std::uint16_t>(central.method);
  entry.crc32 = static_cast<std::uint32_t>(central.crc);
  entry.compressedSize = static_cast<std::uint32_t>(central.packed);
  entry.uncompressedSize = static_cast<std::uint32_t>(central.size);
  entry.localHeaderOffset = static_cast<std::uint32_t>(central.local);
  const std::uint64_t nameLength = central.name_length;
  const std::uint64_t extraLength = *directory.U16(offset + kCentralExtraLength);
  length = central.record_length;
  // Must come before the name and extra field are sliced. The caller uses the same length to step
  // to the next record.
  if (offset + length > directoryEnd) {
    return Damaged("a central directory entry runs past the directory");
  }
  entry.name = std::string(directory.Slice(offset + kCentralRecordSize, nameLength));
  char dosName[UPD_MAX_NAME + 1];
  const int nameVerdict = upd_make_dos_name(
      Bytes(entry.name),
      static_cast<unsigned>(std::min<std::uint64_t>(nameLength, UPD_MAX_RAW_NAME)), &central,
      dosName);
  entry.dosName = dosName;
  // The first refusal wins: the record's own verdict, then the name's, then that of the entry as a
  // whole. Each later check runs only while the verdict is still UPD_ZIP_OK.
  if (verdict == UPD_ZIP_OK) verdict = nameVerdict;
  if (verdict == UPD_ZIP_OK) verdict = upd_check_entry(&central, dosName);
  if (verdict != UPD_ZIP_OK) {
    // Only the low byte is the version number, so the high byte is masked off.
    return EntryRefusal(verdict, entry, *directory.U16(offset + kCentralVersionNeeded) & 0xFF);
  }
  if (auto checked = CheckExtraField(
          entry.name, directory.Slice(offset + kCentralRecordSize + nameLength, extraLength));
      !checked.ok()) {
    return checked.error();
  }
  return entry;
}

// Checks the data descriptor that follows the data of an entry with one,
// and gives its length.
Result<std::uint64_t, ErrorText> ReadDataDescriptor(ArchiveSource& archive, const ZipEntry& entry,
                                                    std::uint64_t dataEnd, std::uint64_t limit) {
  // The longest form is 16 bytes, a signature and three 32-bit fields. The subtraction cannot go
  // below zero because LocateEntryData has checked that the data ends at or before the limit.
  const std::uint64_t available = std::min<std::uint64_t>(limit - dataEnd, 16);
  if (available < kDataDescriptorSize) return EntryDamaged(entry.name, "no data descriptor");
  const auto bytes = ReadBytes(archive, dataEnd, available);
  if (!bytes.ok()) return bytes.error();
  const Reader reader(bytes.value());
  // With fewer than 16 bytes left there is no room for a signature in front of the three fields,
  // so the first word is then taken as the CRC.
  const bool signature = reader.U32(0) == kDataDescriptorSignature && available == 16;
  // The CRC and the two sizes stand at 4, 8 and 12 behind a signature, or at 0, 4 and 8 without
  // one; the length returned is 16 or 12.
  const std::size_t at = signature ? 4 : 0;
  if (reader.U32(at) != entry.crc32 || reader.U32(at + 4) != entry.compressedSize ||
      reader.U32(at + 8) != entry.uncompressedSize) {
    return EntryDamaged(entry.name, "data descriptor disagrees with the central directory");
  }
  return std::uint64_t{at + kDataDescriptorSize};
}

// Checks an entry's local header against its central record and finds where
// its data lies; all of it must come before the central directory.
StatusOf<ErrorText> LocateEntryData(ArchiveSource& archive, ZipEntry& entry,
                                    std::uint32_t directoryStart) {
  // Widened to 64 bits so that the sums below cannot wrap, even for an offset near the 32-bit
  // limit.
  const std::uint64_t local = entry.localHeaderOffset;
  // A header that would reach into the directory is not read. An empty string takes its place, for
  // which U32 returns nothing, so the signature test below reports it.
  const auto header = local + kLocalHeaderSize <= directoryStart
                          ? ReadBytes(archive, local, kLocalHeaderSize)
                          : Result<std::string, ErrorText>(std::string());
  if (!header.ok()) return header.error();
  const Reader reader(header.value());
  if (reader.U32(0) != kLocalHeaderSignature) {
    return EntryDamaged(entry.name, "no local header where the directory says");
  }
  // Safe to dereference: a matching signature means that the full 30 bytes were read.
  const std::uint64_t nameLength = *reader.U16(kLocalNameLength);
  const std::uint64_t extraLength = *reader.U16(kLocalExtraLength);
  // A header at 0 with a 5-byte name and no extra field puts the data at 35.
  entry.dataOffset = local + kLocalHeaderSize + nameLength + extraLength;
  // Also the range check that ReadBytes needs for the name and extra field, which lie before the
  // data.
  if (entry.dataOffset + entry.compressedSize > directoryStart) {
    return EntryDamaged(entry.name, "the data runs past the archive's data");
  }
  const auto nameAndExtra = ReadBytes(archive, local + kLocalHeaderSize, nameLength + extraLength);
  if (!nameAndExtra.ok()) return nameAndExtra.error();
  // The fields the extractor compares, by its own rule (portable/zipdir.h).
  upd_central central{};
  central.flags = entry.flags;
  central.method = entry.method;
  central.crc = entry.crc32;
  central.packed = entry.compressedSize;
  central.size = entry.uncompressedSize;
  central.name_length = static_cast<unsigned>(entry.name.size());
  unsigned long skip = 0;
  // The C check gets only the fixed header and the expected name length, so the name's bytes are
  // compared here.
  if (upd_check_local(Bytes(header.value()), &central, &skip) != UPD_ZIP_OK ||
      std::string_view(nameAndExtra.value()).substr(0, nameLength) != entry.name) {
    return EntryDamaged(entry.name, "local header disagrees with the central directory");
  }
  // The local extra field is separate from the central one and may differ, so it gets its own
  // check.
  if (auto checked =
          CheckExtraField(entry.name, std::string_view(nameAndExtra.value()).substr(nameLength));
      !checked.ok()) {
    return checked.error();
  }
  // Data at 35 with 100 packed bytes ends at 135; a 16-byte descriptor moves the end to 151. The
  // end never passes directoryStart, and CheckEntriesApart depends on it.
  entry.endOffset = entry.dataOffset + entry.compressedSize;
  if ((entry.flags & kFlagDataDescriptor) != 0) {
    const auto length = ReadDataDescriptor(archive, entry, entry.endOffset, directoryStart);
    if (!length.ok()) return length.error();
    entry.endOffset += length.value();
  }
  return Done{};
}

// No two entries may share bytes, and no two may name the same DOS file:
// the extractor would unpack one over the other.
StatusOf<ErrorText> CheckEntriesApart(const std::vector<ZipEntry>& entries) {
  std::set<std::string> names;
  for (const ZipEntry& entry : entries) {
    // DOS does not tell upper from lower case, so a.txt and A.TXT count as one name.
    std::string upper = dos::AsciiUpper(entry.dosName);
    if (upper.ends_with('\\')) upper.pop_back();
    if (!names.insert(upper).second) {
      return ErrorText{Quoted(entry.name) + ": another entry has the same DOS name"};
    }
  }
  // Nor may a directory on an entry's path be a file entry (SUB beside
  // SUB/A.TXT, in either order): the extractor could make only one of them.
  std::set<std::string> files;
  // Collected in full before any path is looked at, which makes the order of the entries
  // irrelevant.
  for (const ZipEntry& entry : entries) {
    if (!entry.dosName.ends_with('\\')) files.insert(dos::AsciiUpper(entry.dosName));
  }
  for (const ZipEntry& entry : entries) {
    const std::string upper = dos::AsciiUpper(entry.dosName);
    for (unsigned length = upd_next_directory(upper.c_str(), 0); length != 0;
         length = upd_next_directory(upper.c_str(), length)) {
      // The prefix is compared without a closing backslash: for SUB\A.TXT to clash with a file
      // SUB, the first 3 characters are looked up.
      if (files.contains(upper.substr(0, length))) {
        return ErrorText{Quoted(entry.name) + ": " + NameRefusal(UPD_ZIP_NAME_ON_FILE, entry.name)};
      }
    }
  }
  // Sorts pointers, so the entries themselves keep their directory order.
  std::vector<const ZipEntry*> byOffset;
  for (const ZipEntry& entry : entries) byOffset.push_back(&entry);
  std::sort(byOffset.begin(), byOffset.end(), [](const ZipEntry* a, const ZipEntry* b) {
    return a->localHeaderOffset < b->localHeaderOffset;
  });
  // Comparing neighbours is enough: every entry ends after it starts, so if each ends by the start
  // of the next, none can reach a later one. An end of 151 before a header at 150 is refused; a
  // header at 151 or beyond a gap is accepted.
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    if (byOffset[i - 1]->endOffset > byOffset[i]->localHeaderOffset) {
      return EntryDamaged(byOffset[i]->name, "overlaps another entry");
    }
  }
  return Done{};
}

// `offset` is where the record was found; the other fields are what the record claims, to be
// trusted only after ReadEndRecord has compared them.
struct EndRecord {
  std::uint64_t offset = 0;
  std::uint16_t totalEntries = 0;
  std::uint32_t centralSize = 0;
  std::uint32_t centralOffset = 0;
};

// Finds and checks the end record: one volume, no ZIP64, and the central
// directory right in front of it.
Result<EndRecord, ErrorText> ReadEndRecord(ArchiveSource& archive) {
  const std::uint64_t size = archive.size();
  // Below this size, every position in the archive fits in 32 bits, which the narrowing casts
  // further on rely on.
  if (size >= kZip64Marker32) return ErrorText{"the archive is too large (4 GB or more)"};
  // The record and the longest comment make 65557 bytes, so an archive of 100000 bytes is searched
  // from 34443. A smaller archive is read whole, and an empty one gives an empty tail and ends as
  // not a ZIP archive.
  const std::uint64_t tailStart =
      size - std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentLength);
  const auto tailBytes = ReadBytes(archive, tailStart, size - tailStart);
  if (!tailBytes.ok()) return tailBytes.error();
  const Reader tail(tailBytes.value());
  const auto found = FindEndRecord(tail, tailStart, size);
  if (!found) return NotAZip();
  // A comment whose last bytes read as an end record makes the archive
  // mean something else than its maker meant, to the extractor as to unzip.
  const auto failed = [&](ErrorText why) {
    // Searches below the record already found, and only once that record has failed. If another
    // candidate exists, the comment is blamed and the original reason is quoted.
    if (FindEndRecord(tail, tailStart, *found)) {
      return ErrorText{"the archive comment ends in bytes that read as an end record (" +
                       why.message + "); change the comment"};
    }
    return why;
  };

  EndRecord end;
  end.offset = *found;
  // FindEndRecord gives a position in the archive; the tail needs one relative to its own start.
  const std::uint64_t at = *found - tailStart;
  upd_end record;
  const int verdict = upd_read_end(Bytes(tail.Slice(at, kEndRecordSize)), &record);
  end.totalEntries = static_cast<std::uint16_t>(record.count);
  end.centralSize = static_cast<std::uint32_t>(record.size);
  end.centralOffset = static_cast<std::uint32_t>(record.offset);

  // ZIP64 first: its markers would otherwise look like disk numbers.
  bool hasLocator = false;
  // The ZIP64 locator stands directly in front of the end record. With fewer than 20 bytes there,
  // none can exist, and the subtraction would wrap.
  if (end.offset >= kZip64LocatorSize) {
    const auto locator = ReadBytes(archive, end.offset - kZip64LocatorSize, 4);
    if (!locator.ok()) return locator.error();
    hasLocator = Reader(locator.value()).U32(0) == kZip64LocatorSignature;
  }
  if (hasLocator || verdict == UPD_ZIP_ZIP64) return Zip64();
  if (verdict == UPD_ZIP_SPANNED) return Spanned();
  if (verdict == UPD_ZIP_DAMAGED) return failed(Damaged("the end record's entry counts disagree"));
  // Without ZIP64 records the central directory ends where the end record
  // starts. Anything else is a damaged archive or one with bytes in front of
  // it whose offsets were never adjusted; either way its offsets are wrong.
  if (std::uint64_t{end.centralOffset} + end.centralSize != end.offset) {
    return failed(Damaged("the central directory is not where the end record says"));
  }
  // Comes after the position check, so an archive with wrong offsets is reported as damaged rather
  // than as empty.
  if (verdict == UPD_ZIP_EMPTY) return failed(ErrorText{"the archive holds no files"});
  return end;
}

}  // namespace

StatusOf<ErrorText> StringSource::ReadAt(std::uint64_t offset, std::span<char> buffer) {
  // Tests the offset first so that the subtraction cannot wrap. An empty read exactly at the end
  // is allowed.
  if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
    return ErrorText{"read past the end of the archive"};
  }
  std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
  return Done{};
}

Result<ZipLayout, ErrorText> ReadZipLayout(ArchiveSource& archive) {
  const auto end = ReadEndRecord(archive);
  if (!end.ok()) return end.error();
  ZipLayout layout;
  layout.centralDirectoryOffset = end.value().centralOffset;
  layout.centralDirectorySize = end.value().centralSize;
  layout.endRecordOffset = static_cast<std::size_t>(end.value().offset);
  // Reads to the end of the archive, not just the directory's size, because MovedDirectory also
  // needs the end record and comment.
  auto directory = ReadBytes(archive, layout.centralDirectoryOffset,
                             archive.size() - layout.centralDirectoryOffset);
  if (!directory.ok()) return directory.error();
  layout.directory = std::move(directory).value();

  const Reader reader(layout.directory);
  // Counts from the start of the directory, unlike the archive offsets stored in the layout.
  std::uint64_t offset = 0;
  for (std::uint16_t index = 0; index < end.value().totalEntries; ++index) {
    std::uint64_t length = 0;
    auto entry = ReadCentralRecord(reader, offset, layout.centralDirectorySize, length);
    if (!entry.ok()) return entry.error();
    // The reference holds only until the next emplace_back, which may move the entries; it is not
    // kept beyond this round.
    ZipEntry& added = layout.entries.emplace_back(std::move(entry).value());
    added.centralRecordOffset = static_cast<std::size_t>(layout.centralDirectoryOffset + offset);
    if (auto located = LocateEntryData(archive, added, layout.centralDirectoryOffset);
        !located.ok()) {
      return located.error();
    }
    offset += length;
  }
  // Catches bytes left after the last counted record, for instance when the entry count is too
  // low.
  if (offset != layout.centralDirectorySize) {
    return Damaged("the central directory holds more than its entries");
  }
  if (auto apart = CheckEntriesApart(layout.entries); !apart.ok()) return apart.error();
  return layout;
}

Result<ZipLayout, ErrorText> ReadZipLayout(std::string_view archive) {
  // The source may end with this call because the layout owns copies of all it keeps.
  StringSource source(archive);
  return ReadZipLayout(source);
}

namespace {

// Overwrites four bytes in place, low byte first: 0x00012345 becomes 45 23 01 00. The string is
// not extended, so the four bytes must already exist.
void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes[offset++] = static_cast<char>((value >> shift) & 0xFF);
  }
}

}  // namespace

Result<std::string, ErrorText> MovedDirectory(const ZipLayout& layout, std::uint64_t shift) {
  // Every moved offset must still fit in 32 bits without becoming the
  // ZIP64 marker; the central directory's offset is the largest of them.
  if (layout.centralDirectoryOffset + shift >= kZip64Marker32) {
    return ErrorText{"the archive is too large to put behind the extractor"};
  }
  const auto by = static_cast<std::uint32_t>(shift);
  // Works on a copy, so the same layout can be used again with another shift.
  std::string moved = layout.directory;
  for (const ZipEntry& entry : layout.entries) {
    // Turns the record's archive offset into a position in the copy. With the directory at 1000
    // and a record at 1060, the field is at 60 + 42 = 102; a shift of 5000 changes a local offset
    // of 0 to 5000.
    PutU32(moved, entry.centralRecordOffset - layout.centralDirectoryOffset + kCentralLocalOffset,
           entry.localHeaderOffset + by);
  }
  // The end record moves with the directory, so its directory offset grows by the same amount,
  // while sizes, counts and comment stay unchanged.
  PutU32(moved, layout.endRecordOffset - layout.centralDirectoryOffset + kEndCentralOffset,
         layout.centralDirectoryOffset + by);
  return moved;
}

}  // namespace updisk::zip
