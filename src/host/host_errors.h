// What a host failure (an errno value) means as a DOS condition. Every drive
// and command that calls the host translates its failures here, right where
// the host is called, so one errno means one condition everywhere.
#pragma once

#include "dos/dos_error.h"
#include "dos/result.h"

namespace updisk::host {

// A host call's failure as the host reports it: its errno value, kept until
// it is translated below.
struct HostError {
  int number = 0;
};
template <typename T>
using HostResult = dos::Result<T, HostError>;

// `missing` is what ENOENT means for the call: a file (kFileNotFound) or a
// directory on the way (kPathNotFound).
dos::DosError DosErrorFromErrno(int error, dos::DosError missing = dos::DosError::kFileNotFound);

// The same for a failed write: an I/O error there is a write fault.
dos::DosError WriteErrorFromErrno(int error);

// What a failure to open, lock or read a diskette image or a floppy device
// as a whole medium means for its drive: a missing one is no diskette, one
// that may not be read an unreadable one, one in use by another program a
// sharing violation.
dos::DosError MediumErrorFromErrno(int error);

// The same for a failed write to the medium.
dos::DosError MediumWriteErrorFromErrno(int error);

}  // namespace updisk::host
