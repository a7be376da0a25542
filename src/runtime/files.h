// File channels 1 to 255 over the DOS-compatible system: open by mode, length,
// print a line, read bytes for the item reader, close, close all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "system/dos_system.h"

namespace updisk::runtime {

enum class FileMode {
  kReadWrite,  // creates a missing file; a read-only file opens for reading only
  kReadText,   // the file must exist (53)
  kWriteText,  // creates a missing file; the file ends up holding what was written
};

class Files {
 public:
  static constexpr int kMaxChannel = 255;
  static constexpr std::size_t kBufferSize = 512;

  explicit Files(system::DosSystem& dos);
  ~Files();

  // Errors: 76 path not found, 67 no handle / no directory entry, 75 access
  // denied, 70 sharing or lock violation, 53 missing file in read mode, 55
  // channel in use, 64 bad name, 68 no such drive, 71/57/72 disk conditions.
  void Open(std::string_view path, int channel, FileMode mode,
            std::source_location where = std::source_location::current());
  // Pending output is written first.
  std::uint32_t Length(int channel, std::source_location where = std::source_location::current());
  // The bytes unchanged, then CR LF; buffered in blocks of 512 bytes.
  void PrintLine(int channel, std::string_view text,
                 std::source_location where = std::source_location::current());
  // The next byte of a file opened for reading, or nullopt at its physical end.
  std::optional<unsigned char> ReadByte(
      int channel, std::source_location where = std::source_location::current());
  // Looks at the next byte without taking it.
  std::optional<unsigned char> PeekByte(
      int channel, std::source_location where = std::source_location::current());
  // Writes pending output and closes; a channel that is not open is ignored.
  // 61 (after the file is closed) when the disk was full.
  void Close(int channel, std::source_location where = std::source_location::current());
  void CloseAll(std::source_location where = std::source_location::current());

  // Whether the program holds the file open (a deletion of it raises 55).
  bool IsOpen(const dos::DosPath& path) const;

 private:
  struct Channel;
  Channel& OpenChannel(int channel, std::source_location where);

  system::DosSystem& dos_;
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> channels_;
};

}  // namespace updisk::runtime
