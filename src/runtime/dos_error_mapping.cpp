#include "runtime/dos_error_mapping.h"

namespace updisk::runtime {

using dos::DosError;

namespace {

// The conditions of the drive and the medium themselves.
bool IsDiskCondition(DosError error) {
  switch (error) {
    case DosError::kInvalidDrive:
    case DosError::kUnknownUnit:
    case DosError::kNotReady:
    case DosError::kUnknownMedia:
    case DosError::kReadFault:
    case DosError::kGeneralFailure:
      return true;
    default:
      return false;
  }
}

// The same, and what else keeps its own number when a deletion fails: a
// fault of the pattern and the conditions of writing.
bool KeepsItsNumberInADeletion(DosError error) {
  switch (error) {
    case DosError::kInvalidName:
    case DosError::kWriteProtected:
    case DosError::kSharingViolation:
    case DosError::kLockViolation:
    case DosError::kWriteFault:
      return true;
    default:
      return IsDiskCondition(error);
  }
}

}  // namespace

int RunTimeErrorFor(DosError error, Operation operation) {
  switch (operation) {
    case Operation::kChangeDirectory:
      return error == DosError::kAccessDenied ? 75 : 76;
    case Operation::kDelete:
      // A file that may not be deleted is 75; any other failure to delete a
      // match is 53.
      if (error == DosError::kAccessDenied) return 75;
      if (!KeepsItsNumberInADeletion(error)) return 53;
      break;
    case Operation::kList:
      // A directory that refuses to be read is an unreadable diskette; any
      // other failure means there is nothing to list.
      if (error == DosError::kAccessDenied) return 57;
      if (!IsDiskCondition(error)) return 53;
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
