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

ErrorNumber RunTimeErrorFor(DosError error, Operation operation) {
  switch (operation) {
    case Operation::kChangeDirectory:
      return error == DosError::kAccessDenied ? ErrorNumber::kPathFileAccessError
                                              : ErrorNumber::kPathNotFound;
    case Operation::kDelete:
      // A file that may not be deleted is a path/file access error; any other
      // failure to delete a match is a file not found.
      if (error == DosError::kAccessDenied) return ErrorNumber::kPathFileAccessError;
      if (!KeepsItsNumberInADeletion(error)) return ErrorNumber::kFileNotFound;
      break;
    case Operation::kList:
      // A directory that refuses to be read is an unreadable diskette; any
      // other failure means there is nothing to list.
      if (error == DosError::kAccessDenied) return ErrorNumber::kDeviceIoError;
      if (!IsDiskCondition(error)) return ErrorNumber::kFileNotFound;
      break;
    case Operation::kOpen:
    case Operation::kOther:
      break;
  }
  switch (error) {
    case DosError::kNone:
      return ErrorNumber::kNone;
    case DosError::kFileNotFound:
      return ErrorNumber::kFileNotFound;
    case DosError::kPathNotFound:
      return ErrorNumber::kPathNotFound;
    case DosError::kTooManyOpenFiles:
    case DosError::kCannotMake:
      return ErrorNumber::kTooManyFiles;
    case DosError::kAccessDenied:
    case DosError::kFileExists:
      return ErrorNumber::kPathFileAccessError;
    case DosError::kInvalidDrive:
    case DosError::kUnknownUnit:
      return ErrorNumber::kDeviceUnavailable;
    case DosError::kWriteProtected:
    case DosError::kSharingViolation:
    case DosError::kLockViolation:
      return ErrorNumber::kPermissionDenied;
    case DosError::kNotReady:
      return ErrorNumber::kDiskNotReady;
    case DosError::kUnknownMedia:
      return ErrorNumber::kDiskMediaError;
    case DosError::kWriteFault:
      return ErrorNumber::kDeviceFault;
    case DosError::kDiskFull:
      return ErrorNumber::kDiskFull;
    case DosError::kOutOfMemory:
      return ErrorNumber::kOutOfMemory;
    case DosError::kInvalidName:
      return ErrorNumber::kBadFileName;
    case DosError::kReadFault:
    case DosError::kGeneralFailure:
      return ErrorNumber::kDeviceIoError;
  }
  return ErrorNumber::kDeviceIoError;
}

void RaiseDosError(DosError error, Operation operation, std::source_location where) {
  throw RuntimeError(RunTimeErrorFor(error, operation), where);
}

}  // namespace updisk::runtime
