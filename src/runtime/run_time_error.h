// Run-time errors: every failure below the program's own logic is raised as a
// RuntimeError carrying its number, and caught either by the one error trap
// (the diskette listing) or by the unhandled-error report.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace updisk::runtime {

// The run-time error numbers this program can meet.
enum class ErrorNumber : int {
  kNone = 0,  // what a DosError of none maps to: no error
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The text of an error number, "Unprintable error" for a number without one.
std::string_view ErrorNumberText(int number);

// Where an error was raised, as two groups of four upper-case hexadecimal
// digits: a hash of the source file's base name, then its line. The same
// place in our code always gives the same location.
std::string ErrorLocation(const std::source_location& where);

class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(ErrorNumber number,
                        std::source_location where = std::source_location::current());
  explicit RuntimeError(int number, std::source_location where = std::source_location::current());

  int number() const { return number_; }
  const std::string& location() const { return location_; }
  const char* what() const noexcept override;

 private:
  int number_;
  std::string location_;
};

// Ctrl+C or Ctrl+Break while a line was being read.
class BreakRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "*Break*"; }
};

}  // namespace updisk::runtime
