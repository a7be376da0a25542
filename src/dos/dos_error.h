// What the DOS-compatible layer reports when an operation fails. Host
// failures (errno values) are translated to these right where the host is
// called; the run-time layer maps them to run-time error numbers in one table.
#pragma once

#include <string_view>

namespace updisk::dos {

// Values follow DOS's extended error codes where DOS has one.
enum class DosError : int {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidDrive = 15,
  kWriteProtected = 19,
  kUnknownUnit = 20,
  kNotReady = 21,
  kUnknownMedia = 26,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kLockViolation = 33,
  kDiskFull = 39,
  kFileExists = 80,
  kCannotMake = 82,  // no room for a new directory entry
  kOutOfMemory = 8,
  kInvalidName = 123,
};

// The message a DOS command prints for the error ("File not found", ...):
// the one place each of these texts is written.
std::string_view DosErrorMessage(DosError error);

}  // namespace updisk::dos
