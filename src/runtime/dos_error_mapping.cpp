#include "runtime/dos_error_mapping.h"

namespace updisk::runtime {

using system::DosError;

int RunTimeErrorFor(DosError error, Operation operation) {
  switch (operation) {
    case Operation::kChangeDirectory:
      return error == DosError::kAccessDenied ? 75 : 76;
    case Operation::kDelete:
      // A file that may not be deleted is 75; a fault of the pattern and the
      // disk and device conditions keep their own numbers; any other failure
      // to delete a match is 53.
      switch (error) {
        case DosError::kAccessDenied:
          return 75;
        case DosError::kInvalidName:
        case DosError::kInvalidDrive:
        case DosError::kUnknownUnit:
        case DosError::kWriteProtected:
        case DosError::kSharingViolation:
        case DosError::kLockViolation:
        case DosError::kNotReady:
        case DosError::kUnknownMedia:
        case DosError::kWriteFault:
        case DosError::kReadFault:
        case DosError::kGeneralFailure:
          break;
        default:
          return 53;
      }
      break;
    case Operation::kOpen:
    case Operation::kOther:
      break;
  }
  switch (error) {
    case DosError::kNone:
      return 0;
    case DosError::kFileNotFound:
      return 53;
    case DosError::kPathNotFound:
      return 76;
    case DosError::kTooManyOpenFiles:
    case DosError::kCannotMake:
      return 67;
    case DosError::kAccessDenied:
    case DosError::kFileExists:
      return 75;
    case DosError::kInvalidDrive:
    case DosError::kUnknownUnit:
      return 68;
    case DosError::kWriteProtected:
    case DosError::kSharingViolation:
    case DosError::kLockViolation:
      return 70;
    case DosError::kNotReady:
      return 71;
    case DosError::kUnknownMedia:
      return 72;
    case DosError::kWriteFault:
      return 25;
    case DosError::kDiskFull:
      return 61;
    case DosError::kOutOfMemory:
      return 7;
    case DosError::kInvalidName:
      return 64;
    case DosError::kReadFault:
    case DosError::kGeneralFailure:
      return 57;
  }
  return 57;
}

void RaiseDosError(DosError error, Operation operation, std::source_location where) {
  throw RuntimeError(RunTimeErrorFor(error, operation), where);
}

}  // namespace updisk::runtime
