// The vendor's settings, read when the program starts: the support
// telephone number that "\U.BAT" tells a customer to call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"

namespace updisk::control {

// The environment variable that sets the support telephone number.
inline constexpr const char* kSupportPhoneVariable = "UPDISK_SUPPORT_PHONE";
// Its key in a configuration file.
inline constexpr const char* kSupportPhoneKey = "support_phone";
// The longest number the batch file's help line takes.
inline constexpr std::size_t kLongestSupportPhone = 40;

// Where the number may come from, first to last.
struct VendorSettingSources {
  // UPDISK_SUPPORT_PHONE, when it is set and not empty.
  std::optional<std::string> environmentValue;
  // The configuration files in the order they are read; a missing one is
  // passed over.
  std::vector<std::filesystem::path> configFiles;
  // The build setting (UPDISK_SUPPORT_PHONE_NUMBER).
  std::string buildValue;
};

// The sources of this process: UPDISK_SUPPORT_PHONE, then
// $XDG_CONFIG_HOME/updisk/updisk.conf ($HOME/.config without
// XDG_CONFIG_HOME), then /etc/updisk.conf, then the build setting.
VendorSettingSources VendorSettingSourcesFromEnvironment();

// The support telephone number from the first source that sets it. A
// configuration file holds lines of `key = value` (blanks around both are
// dropped); empty lines and lines starting with "#" are passed over. An
// unknown key, a line without "=", an unreadable file or a number that the
// batch file's line cannot carry is an error naming where it was found and
// why.
dos::Result<std::string, dos::ErrorText> SupportPhoneNumber(const VendorSettingSources& sources);

// Why `number` cannot stand in the batch file's help line ("echo call
// Quorvale Inc at NUMBER."), nothing when it can: printable ASCII only, no
// double quote and none of the characters the command interpreter reads
// in an echo line (% < > |), at most 40 characters, not empty.
std::optional<std::string> SupportPhoneRefusal(std::string_view number);

}  // namespace updisk::control
