/*
 * Converts between host times and packed DOS date and time words through the local time zone, and
 * clamps stamps to an optional moment from the environment. Both clamps go through one parser,
 * which rejects malformed text just as it does an unset variable; a separate check tells the two
 * apart. The environment is read afresh on each call, so nothing is cached.
 */
#include "dos/dos_time.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace updisk::dos {

DosTimestamp DosTimestampOf(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  // tm_year counts from 1900, so 80 is 1980 and 207 below is 2107, the last year seven bits hold.
  if (local.tm_year < 80) return DosTimestamp{.date = 1 << 5 | 1, .time = 0};
  if (local.tm_year > 207) {
    return DosTimestamp{.date = 127 << 9 | 12 << 5 | 31, .time = 23 << 11 | 59 << 5 | 29};
  }
  // 5 March 2024 packs as 44 << 9 | 3 << 5 | 5 = 22629; an odd second is rounded down.
  return DosTimestamp{.date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 |
                                                         (local.tm_mon + 1) << 5 | local.tm_mday),
                      .time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                                         local.tm_sec / 2)};
}

std::time_t HostTimeOf(DosTimestamp timestamp) {
  std::tm local{};
  local.tm_year = (timestamp.date >> 9) + 80;
  local.tm_mon = ((timestamp.date >> 5) & 0x0F) - 1;
  local.tm_mday = timestamp.date & 0x1F;
  local.tm_hour = timestamp.time >> 11;
  local.tm_min = (timestamp.time >> 5) & 0x3F;
  local.tm_sec = (timestamp.time & 0x1F) * 2;
  local.tm_isdst = -1;  // whatever summer time held on that day
  // mktime normalizes fields out of range: a zero date word gives 30 November 1979.
  return std::mktime(&local);
}

namespace {

// The value of SOURCE_DATE_EPOCH as a number, or nothing when it is unset,
// empty, or not a whole decimal number of seconds a time_t holds.
std::optional<std::time_t> ParsedEpoch(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  // strtoull alone would accept leading spaces, a sign or trailing text.
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return std::nullopt;
  }
  // strtoull leaves errno alone on success, so an old ERANGE would look like overflow.
  errno = 0;
  char* end = nullptr;
  const unsigned long long seconds = std::strtoull(text, &end, 10);
  if (errno == ERANGE || seconds > static_cast<unsigned long long>(INT64_MAX)) {
    return std::nullopt;
  }
  return static_cast<std::time_t>(seconds);
}

}  // namespace

std::optional<std::time_t> SourceDateEpoch() {
  return ParsedEpoch(std::getenv(kSourceDateEpochVariable));
}

std::optional<std::string> SourceDateEpochProblem() {
  const char* text = std::getenv(kSourceDateEpochVariable);
  if (text == nullptr || *text == '\0' || ParsedEpoch(text)) return std::nullopt;
  return std::string(kSourceDateEpochVariable) + " is \"" + text +
         "\", not a number of seconds since 1970";
}

std::time_t StampTime() {
  const std::time_t now = std::time(nullptr);
  const std::optional<std::time_t> epoch = SourceDateEpoch();
  return epoch && *epoch < now ? *epoch : now;
}

DosTimestamp ClampedTimestamp(DosTimestamp timestamp) {
  const std::optional<std::time_t> epoch = SourceDateEpoch();
  if (!epoch || HostTimeOf(timestamp) <= *epoch) return timestamp;
  return DosTimestampOf(*epoch);
}

}  // namespace updisk::dos
