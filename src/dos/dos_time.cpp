#include "dos/dos_time.h"

namespace updisk::dos {

DosTimestamp DosTimestampOf(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  if (local.tm_year < 80) return DosTimestamp{.date = 1 << 5 | 1, .time = 0};
  if (local.tm_year > 207) {
    return DosTimestamp{.date = 127 << 9 | 12 << 5 | 31, .time = 23 << 11 | 59 << 5 | 29};
  }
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
  return std::mktime(&local);
}

}  // namespace updisk::dos
