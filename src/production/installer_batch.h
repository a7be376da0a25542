// The installer batch file "\U.BAT" that every diskette receives.
#pragma once

#include <cstdint>
#include <string>

#include "control/run_state.h"
#include "runtime/services.h"

namespace updisk::production {

// The vendor's support telephone number, a build setting.
inline constexpr const char* kSupportPhoneNumber = UPDISK_SUPPORT_PHONE_NUMBER;

// n BEL characters, the empty text for n below 1.
std::string BellString(std::int16_t count);

// Writes "\U.BAT" in the root of the current drive, makes subdirName the
// current directory there and closes all files.
void WriteInstallerBatch(runtime::Services& services, const control::RememberedAnswers& answers);

}  // namespace updisk::production
