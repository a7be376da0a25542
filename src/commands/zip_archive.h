// Reading the layout of a ZIP archive and turning it into a self-extracting
// program: an extractor stub followed by the archive, with every offset the
// archive records moved by the stub's length, so that the result is itself
// a valid ZIP file.
//
// Only single-volume archives without ZIP64 records are handled; every
// value read from the archive is checked against the archive's bounds before
// it is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace updisk::commands {

// Why an archive could not be handled: one clear message.
struct ZipError {
  std::string message;
};

// A value or the reason it could not be produced.
template <typename T>
class ZipResult {
 public:
  ZipResult(T value) : outcome_(std::move(value)) {}         // NOLINT: implicit by design
  ZipResult(ZipError error) : outcome_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(outcome_); }
  const T& value() const& { return std::get<T>(outcome_); }
  T&& value() && { return std::get<T>(std::move(outcome_)); }
  const std::string& error() const { return std::get<ZipError>(outcome_).message; }

 private:
  std::variant<T, ZipError> outcome_;
};

struct ZipEntry {
  std::string name;
  std::uint32_t localHeaderOffset = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t crc32 = 0;
  // Where this entry's central-directory record starts in the archive.
  std::size_t centralRecordOffset = 0;
};

struct ZipLayout {
  std::vector<ZipEntry> entries;
  std::uint32_t centralDirectoryOffset = 0;
  std::uint32_t centralDirectorySize = 0;
  // Where the end-of-central-directory record starts.
  std::size_t endRecordOffset = 0;
};

// Finds the end-of-central-directory record and walks the central directory,
// checking that every entry's local header lies inside the archive.
ZipResult<ZipLayout> ReadZipLayout(std::string_view archive);

// The stub's bytes followed by the archive's, with the central directory's
// local-header offsets and the end record's central-directory offset
// increased by the stub's length.
ZipResult<std::string> MakeSelfExtracting(std::string_view stub, std::string_view archive);

}  // namespace updisk::commands
