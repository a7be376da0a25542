// Reading a ZIP archive for zip2exe and turning it into a self-extracting
// program: an extractor stub followed by the archive, with every offset the
// archive records moved by the stub's length, so that the result is itself
// a valid ZIP file.
//
// Only archives that the DOS extractor can unpack are taken, by the rules it
// unpacks by (portable/zipdir.h, the same C code): one volume, no ZIP64 records,
// stored or deflated entries without encryption, and names that DOS can
// create (a UTF-8 name in its code page 437 form). Every value read from the archive is checked
// against the archive's bounds before it is used, and the archive is read through random access, so
// that only its central directory is held in memory. Every failure is one sentence saying why the
// archive cannot be handled (a dos::ErrorText).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"

namespace updisk::zip {

// Random access to an archive's bytes.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `buffer` with the bytes from `offset`; the caller keeps the range
  // inside the archive.
  virtual dos::StatusOf<dos::ErrorText> ReadAt(std::uint64_t offset, std::span<char> buffer) = 0;
  // Whether ReadAt may be called from several threads at once.
  virtual bool SafeFromThreads() const { return false; }
};

// An archive held in memory.
class StringSource : public ArchiveSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  dos::StatusOf<dos::ErrorText> ReadAt(std::uint64_t offset, std::span<char> buffer) override;
  bool SafeFromThreads() const override { return true; }

 private:
  std::string_view bytes_;
};

struct ZipEntry {
  std::string name;     // as the archive records it
  std::string dosName;  // as the extractor creates it: "\" between parts

  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t localHeaderOffset = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t crc32 = 0;
  // Where this entry's central-directory record starts in the archive.
  std::size_t centralRecordOffset = 0;
  // Where its compressed data starts, and where the entry (with its data
  // descriptor) ends.
  std::uint64_t dataOffset = 0;
  std::uint64_t endOffset = 0;
};

struct ZipLayout {
  std::vector<ZipEntry> entries;
  std::uint32_t centralDirectoryOffset = 0;
  std::uint32_t centralDirectorySize = 0;
  // Where the end-of-central-directory record starts.
  std::size_t endRecordOffset = 0;
  // The archive's bytes from the central directory to its end: the
  // directory, the end record and the archive comment.
  std::string directory;
};

// Finds the end-of-central-directory record, walks the central directory
// and checks every entry's local header against it, its method, flags and
// name, and that no two entries share bytes.
dos::Result<ZipLayout, dos::ErrorText> ReadZipLayout(ArchiveSource& archive);
dos::Result<ZipLayout, dos::ErrorText> ReadZipLayout(std::string_view archive);

// The archive's bytes from its central directory on, as they follow the
// entries in the program: every local-header offset and the directory's own
// offset increased by `shift`.
dos::Result<std::string, dos::ErrorText> MovedDirectory(const ZipLayout& layout,
                                                        std::uint64_t shift);

}  // namespace updisk::zip
