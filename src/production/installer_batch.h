// The installer batch file "\U.BAT" that every diskette receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/remembered_answers.h"
#include "runtime/services.h"

namespace updisk::production {

// The vendor's support telephone number as built (the CMake cache variable
// UPDISK_SUPPORT_PHONE_NUMBER); the program takes another at run time
// (control/vendor_settings.h).
inline constexpr const char* kSupportPhoneNumber = UPDISK_SUPPORT_PHONE_NUMBER;

// Customers' DOS versions below this get "echo off" as the first line (the
// "@" prefix needs DOS 3.3). The single-precision value nearest to 3.3.
inline constexpr float kAtEchoDosVersion = 3.3f;

// The lines of the batch file, without their CR LF: 47, or 46 when
// deleteIndices is not exactly "Y". The support telephone number is the one
// the customer is told to call when the batch file is started without a drive.
std::vector<std::string> InstallerBatchLines(
    const records::RememberedAnswers& answers,
    std::string_view supportPhoneNumber = kSupportPhoneNumber);

// Writes "\U.BAT" in the root of the current drive, makes subdirName the
// current directory there and closes all files. Failures are run-time errors
// of the file and directory services (75, 67, 61 for the file; 76 or 75 for
// the directory, with the file then written in full).
void WriteInstallerBatch(runtime::Services& services, const records::RememberedAnswers& answers,
                         std::string_view supportPhoneNumber = kSupportPhoneNumber);

}  // namespace updisk::production
