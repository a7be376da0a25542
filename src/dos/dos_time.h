// A file's last write as DOS keeps it (DosTimestamp, dos/drive.h) and as
// the host keeps it, in local time.
#pragma once

#include <ctime>

#include "dos/drive.h"

namespace updisk::dos {

// The DOS date and time of a host time; before 1980 is 1 January 1980 and
// after 2107 the last day of 2107, the range DOS dates can hold.
DosTimestamp DosTimestampOf(std::time_t time);
// The host time of a DOS date and time.
std::time_t HostTimeOf(DosTimestamp timestamp);

}  // namespace updisk::dos
