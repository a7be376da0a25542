/*
 * Turns errno values into DOS conditions by number alone: no function here reads errno itself, so
 * the caller hands the value over before another call can change it. WriteErrorFromErrno alters
 * one case and leaves the rest to DosErrorFromErrno, while the two medium functions decide for
 * themselves. EACCES is thus access denied for a file, a read fault for reading a medium and
 * write-protected for writing one.
 */
#include "host/host_errors.h"

#include <cerrno>

namespace updisk::host {

dos::DosError DosErrorFromErrno(int error, dos::DosError missing) {
  switch (error) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ELOOP:
    case EXDEV:  // a path that would lead out of the drive's folder
      return dos::DosError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
      return dos::DosError::kAccessDenied;
    case EEXIST:
      return dos::DosError::kFileExists;
    case EROFS:
      return dos::DosError::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::DosError::kDiskFull;
    case EMFILE:
    case ENFILE:
      return dos::DosError::kTooManyOpenFiles;
    case EIO:
      return dos::DosError::kReadFault;
    case EBUSY:
    case ETXTBSY:
      return dos::DosError::kSharingViolation;
    case ENAMETOOLONG:
      return dos::DosError::kInvalidName;
    case ENOMEM:
      return dos::DosError::kOutOfMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return dos::DosError::kNotReady;
    default:
      return dos::DosError::kGeneralFailure;
  }
}

dos::DosError WriteErrorFromErrno(int error) {
  return error == EIO ? dos::DosError::kWriteFault : DosErrorFromErrno(error);
}

dos::DosError MediumErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return dos::DosError::kNotReady;
    case EACCES:
    case EPERM:
    case EIO:
    case EISDIR:
      return dos::DosError::kReadFault;
    case EBUSY:
    // flock with LOCK_NB fails with this value when another open holds the lock.
    case EWOULDBLOCK:
      return dos::DosError::kSharingViolation;
    case EMFILE:
    case ENFILE:
      return dos::DosError::kTooManyOpenFiles;
    case ENOMEM:
      return dos::DosError::kOutOfMemory;
    default:
      return dos::DosError::kGeneralFailure;
  }
}

dos::DosError MediumWriteErrorFromErrno(int error) {
  // What these three tests do not name, EIO among it, ends as a write fault, never as a general
  // failure.
  if (error == EROFS || error == EACCES || error == EPERM) return dos::DosError::kWriteProtected;
  if (error == ENOSPC || error == EDQUOT) return dos::DosError::kDiskFull;
  return error == ENOMEDIUM ? dos::DosError::kNotReady : dos::DosError::kWriteFault;
}

}  // namespace updisk::host
