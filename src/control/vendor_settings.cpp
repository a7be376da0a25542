/*
 * Finds the support telephone number by asking a ranked list of sources and stopping at the first
 * that sets it. One function gathers the sources from the process environment without opening a
 * file; another walks them in order, reading each configuration file only when nothing before it
 * gave a number. Whichever source supplies the number, it passes the same refusal check, and a
 * refusal ends the search with an error instead of falling through to the next source.
 */
#include "control/vendor_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "dos/ascii.h"
#include "production/installer_batch.h"

namespace updisk::control {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A line without the blanks around it, and the CR of a file written on DOS.
std::string_view Trimmed(std::string_view text) {
  // std::getline removes only the line feed, so without "\r" in the set a CR would stay on the
  // value and be refused as a control character.
  return dos::Trim(text, " \t\r");
}

// What one configuration file says: the number, nothing when the file is
// missing or does not set it, or why it cannot be read.
dos::Result<std::optional<std::string>, dos::ErrorText> NumberInFile(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return std::optional<std::string>();
  std::ifstream in(file);
  if (!in) return dos::ErrorText{file.string() + ": " + std::strerror(errno)};
  std::optional<std::string> number;
  std::string line;
  for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
    const std::string where = file.string() + " line " + std::to_string(lineNumber);
    const std::string_view text = Trimmed(line);
    // "#" marks a comment only at the start of a line: "support_phone = 555 # office" gives the
    // number "555 # office".
    if (text.empty() || text.front() == '#') continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
      return dos::ErrorText{where + ": not a line of the form key = value"};
    }
    const std::string_view key = Trimmed(text.substr(0, equals));
    if (key != kSupportPhoneKey) {
      return dos::ErrorText{where + ": unknown key \"" + std::string(key) + "\""};
    }
    // The first "=" splits the line, so later ones belong to the value. "support_phone =" gives an
    // empty value, which is refused, whereas an empty environment variable counts as not set.
    const std::string value(Trimmed(text.substr(equals + 1)));
    if (const auto refusal = SupportPhoneRefusal(value)) {
      return dos::ErrorText{where + ": " + *refusal};
    }
    number = value;  // the last line of the key counts
  }
  // The loop ends alike at the end of the file and on a read failure; without this test a broken
  // read could pass for a file that sets no number.
  if (in.bad()) return dos::ErrorText{file.string() + ": cannot be read"};
  return number;
}

}  // namespace

VendorSettingSources VendorSettingSourcesFromEnvironment() {
  VendorSettingSources sources;
  sources.environmentValue = Variable(kSupportPhoneVariable);
  // A set XDG_CONFIG_HOME rules out the file under HOME, even when its own folder holds no
  // updisk.conf.
  if (const auto config = Variable("XDG_CONFIG_HOME")) {
    sources.configFiles.push_back(fs::path(*config) / "updisk" / "updisk.conf");
  } else if (const auto home = Variable("HOME")) {
    sources.configFiles.push_back(fs::path(*home) / ".config" / "updisk" / "updisk.conf");
  }
  sources.configFiles.emplace_back("/etc/updisk.conf");
  sources.buildValue = production::kSupportPhoneNumber;
  return sources;
}

std::optional<std::string> SupportPhoneRefusal(std::string_view number) {
  const std::string what = "the support telephone number ";
  if (number.empty()) return what + "is empty";
  if (number.size() > kLongestSupportPhone) {
    return what + "is longer than " + std::to_string(kLongestSupportPhone) + " characters";
  }
  for (const char c : number) {
    // Where char is signed, byte 0xE9 would be negative and be reported as a control character; as
    // unsigned it is 233 and reaches the test for bytes beyond ASCII.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return what + "holds a control character";
    if (byte > 0x7F) return what + "holds a character beyond ASCII";
    if (c == '"') return what + "holds a double quote";
    // The command interpreter reads these in an echo line: a parameter or
    // a variable, a redirection, a pipe.
    if (std::string_view("%<>|").find(c) != std::string_view::npos) {
      return what + "holds " + std::string(1, c) + ", which the batch file's echo line cannot show";
    }
  }
  return std::nullopt;
}

dos::Result<std::string, dos::ErrorText> SupportPhoneNumber(const VendorSettingSources& sources) {
  if (sources.environmentValue) {
    if (const auto refusal = SupportPhoneRefusal(*sources.environmentValue)) {
      return dos::ErrorText{std::string(kSupportPhoneVariable) + ": " + *refusal};
    }
    return *sources.environmentValue;
  }
  for (const fs::path& file : sources.configFiles) {
    auto number = NumberInFile(file);
    if (!number.ok()) return number.error();
    if (number.value()) return *number.value();
  }
  if (const auto refusal = SupportPhoneRefusal(sources.buildValue)) {
    return dos::ErrorText{"the build setting UPDISK_SUPPORT_PHONE_NUMBER: " + *refusal};
  }
  return sources.buildValue;
}

}  // namespace updisk::control
