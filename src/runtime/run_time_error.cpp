#include "runtime/run_time_error.h"

#include <cstdio>

namespace updisk::runtime {

namespace {

struct ErrorNumberTextEntry {
  ErrorNumber number;
  std::string_view text;
};

constexpr ErrorNumberTextEntry kErrorNumberTexts[] = {
    {ErrorNumber::kIllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::kOverflow, "Overflow"},
    {ErrorNumber::kOutOfMemory, "Out of memory"},
    {ErrorNumber::kTypeMismatch, "Type mismatch"},
    {ErrorNumber::kOutOfStringSpace, "Out of string space"},
    {ErrorNumber::kDeviceTimeout, "Device timeout"},
    {ErrorNumber::kDeviceFault, "Device fault"},
    {ErrorNumber::kOutOfPaper, "Out of paper"},
    {ErrorNumber::kFileNotFound, "File not found"},
    {ErrorNumber::kFileAlreadyOpen, "File already open"},
    {ErrorNumber::kDeviceIoError, "Device I/O error"},
    {ErrorNumber::kDiskFull, "Disk full"},
    {ErrorNumber::kInputPastEndOfFile, "Input past end of file"},
    {ErrorNumber::kBadFileName, "Bad file name"},
    {ErrorNumber::kTooManyFiles, "Too many files"},
    {ErrorNumber::kDeviceUnavailable, "Device unavailable"},
    {ErrorNumber::kPermissionDenied, "Permission denied"},
    {ErrorNumber::kDiskNotReady, "Disk not ready"},
    {ErrorNumber::kDiskMediaError, "Disk-media error"},
    {ErrorNumber::kPathFileAccessError, "Path/File access error"},
    {ErrorNumber::kPathNotFound, "Path not found"},
};

}  // namespace

std::string_view ErrorNumberText(int number) {
  for (const auto& entry : kErrorNumberTexts) {
    if (static_cast<int>(entry.number) == number) return entry.text;
  }
  return "Unprintable error";
}

std::string ErrorLocation(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  // FNV-1a over the base name, folded to 16 bits, so the build folder does
  // not change the location.
  std::uint32_t hash = 2166136261u;
  // The unsigned product wraps modulo 2^32, as the hash needs. An empty name leaves 0x811C9DC5,
  // which folds to 0x811C ^ 0x9DC5 = 0x1CD9.
  for (unsigned char c : file) {
    hash = (hash ^ c) * 16777619u;
  }
  const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFFu;
  const unsigned offset = where.line() & 0xFFFFu;
  // Four digits, a colon, four digits and the final NUL fill the ten bytes exactly, so both masks
  // must stay.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

RuntimeError::RuntimeError(ErrorNumber number, std::source_location where)
    : RuntimeError(static_cast<int>(number), where) {}

RuntimeError::RuntimeError(int number, std::source_location where)
    : number_(number), location_(ErrorLocation(where)) {}

const char* RuntimeError::what() const noexcept {
  return ErrorNumberText(number_).data();
}

}  // namespace updisk::runtime
