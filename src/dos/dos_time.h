// A file's last write as DOS keeps it (DosTimestamp, dos/drive.h) and as
// the host keeps it, in local time.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "dos/drive.h"

namespace updisk::dos {

// The DOS date and time of a host time; before 1980 is 1 January 1980 and
// after 2107 the last day of 2107, the range DOS dates can hold.
DosTimestamp DosTimestampOf(std::time_t time);
// The host time of a DOS date and time.
std::time_t HostTimeOf(DosTimestamp timestamp);

// The variable of the reproducible-builds convention: a number of seconds
// since 1970 (UTC) that stands for "now" in everything written.
inline constexpr const char* kSourceDateEpochVariable = "SOURCE_DATE_EPOCH";

// SOURCE_DATE_EPOCH's moment, when it is set and holds a number (nothing
// when it is unset or empty, or not a number: see SourceDateEpochProblem).
std::optional<std::time_t> SourceDateEpoch();
// Why SOURCE_DATE_EPOCH cannot be used, when it is set but holds anything
// other than a number of seconds: the programs refuse to start then.
std::optional<std::string> SourceDateEpochProblem();

// The moment stamped on what is written now: the clock, or SOURCE_DATE_EPOCH
// where that is earlier (the convention's clamp), so that two runs of one
// job stamp the same dates.
std::time_t StampTime();
// A date carried over from elsewhere (a copied file's) clamped the same way:
// one later than SOURCE_DATE_EPOCH becomes it.
DosTimestamp ClampedTimestamp(DosTimestamp timestamp);

}  // namespace updisk::dos
