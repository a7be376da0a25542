/*
 * Maps each error to the text a command prints for it, through a single switch. The views returned
 * point at string literals, so they stay valid for the whole run and the caller frees nothing.
 */
#include "dos/dos_error.h"

namespace updisk::dos {

std::string_view DosErrorMessage(DosError error) {
  switch (error) {
    // Success has an empty text, so a caller that prints the message without testing for an error
    // shows nothing.
    case DosError::kNone:
      return "";
    case DosError::kFileNotFound:
      return "File not found";
    case DosError::kPathNotFound:
      return "Path not found";
    case DosError::kTooManyOpenFiles:
      return "Too many open files";
    case DosError::kAccessDenied:
      return "Access denied";
    case DosError::kInvalidDrive:
      return "Invalid drive specification";
    case DosError::kWriteProtected:
      return "Write protect error";
    case DosError::kUnknownUnit:
      return "Unknown unit";
    case DosError::kNotReady:
      return "Drive not ready";
    case DosError::kUnknownMedia:
      return "Unknown media type";
    case DosError::kWriteFault:
      return "Write fault";
    case DosError::kReadFault:
      return "Read fault";
    // Leaves the switch for the return at the end, so this error and unlisted values share one
    // text. With no default label, a compiler can warn when a new error is added without a case.
    case DosError::kGeneralFailure:
      break;
    case DosError::kSharingViolation:
      return "Sharing violation";
    case DosError::kLockViolation:
      return "Lock violation";
    case DosError::kDiskFull:
      return "Insufficient disk space";
    case DosError::kFileExists:
      return "File exists";
    case DosError::kCannotMake:
      return "Cannot make directory entry";
    case DosError::kOutOfMemory:
      return "Insufficient memory";
    case DosError::kInvalidName:
      return "Invalid path or file name";
  }
  // kGeneralFailure, and any value no case above names.
  return "General failure";
}

}  // namespace updisk::dos
