// The program's rules for texts: byte comparison, upper-casing, left, right,
// middle and concatenation with their limits.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace updisk::runtime {

inline constexpr std::size_t kMaxTextLength = 32767;

// Byte by byte as unsigned values; at an equal common part the shorter is
// smaller. Returns <0, 0 or >0.
int CompareTexts(std::string_view a, std::string_view b);
// Only a to z become A to Z.
std::string UpperCase(std::string_view text);
// Error 5 for a negative count or a position below 1.
std::string LeftText(std::string_view text, std::int32_t count,
                     std::source_location where = std::source_location::current());
std::string RightText(std::string_view text, std::int32_t count,
                      std::source_location where = std::source_location::current());
std::string MiddleText(std::string_view text, std::int32_t position,
                       std::source_location where = std::source_location::current());
// Error 5 when the result would exceed 32767 bytes.
std::string Concat(std::string_view a, std::string_view b,
                   std::source_location where = std::source_location::current());

}  // namespace updisk::runtime
