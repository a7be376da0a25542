/*
 * Maps errno values to DOS errors, with one pair of functions for calls on files and folders and
 * another for a diskette image or device as a whole. The choice matters, as one errno may differ
 * between them: EACCES is kAccessDenied for a file, kReadFault when reading a medium and
 * kWriteProtected when writing one.
 */
#include "host/host_errors.h"

#include <cerrno>

namespace updisk::system {

// Only ENOENT depends on `missing`. A value not listed, 0 included, gives kGeneralFailure, so
// errno must be passed on before another call changes it.
DosError DosErrorFromErrno(int error, DosError missing) {
  switch (error) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ELOOP:
    case EXDEV:  // a path that would lead out of the drive's folder
      return DosError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
      return DosError::kAccessDenied;
    case EEXIST:
      return DosError::kFileExists;
    case EROFS:
      return DosError::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::kDiskFull;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case EIO:
      return DosError::kReadFault;
    case EBUSY:
    case ETXTBSY:
      return DosError::kSharingViolation;
    case ENAMETOOLONG:
      return DosError::kInvalidName;
    case ENOMEM:
      return DosError::kOutOfMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DosError::kNotReady;
    default:
      return DosError::kGeneralFailure;
  }
}

DosError WriteErrorFromErrno(int error) {
  return error == EIO ? DosError::kWriteFault : DosErrorFromErrno(error);
}

DosError MediumErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DosError::kNotReady;
    case EACCES:
    case EPERM:
    case EIO:
    case EISDIR:
      return DosError::kReadFault;
    case EBUSY:
    // A non-blocking flock fails with this while another open file holds the lock.
    case EWOULDBLOCK:
      return DosError::kSharingViolation;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case ENOMEM:
      return DosError::kOutOfMemory;
    default:
      return DosError::kGeneralFailure;
  }
}

// Whatever is not singled out here counts as kWriteFault, so this function never returns
// kGeneralFailure.
DosError MediumWriteErrorFromErrno(int error) {
  if (error == EROFS || error == EACCES || error == EPERM) return DosError::kWriteProtected;
  if (error == ENOSPC || error == EDQUOT) return DosError::kDiskFull;
  return error == ENOMEDIUM ? DosError::kNotReady : DosError::kWriteFault;
}

}  // namespace updisk::system
