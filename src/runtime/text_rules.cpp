/*
 * Stateless operations on byte strings; a bad argument or an overlong result throws with the
 * caller's source location before any text is copied.
 */
#include "runtime/text_rules.h"

#include <algorithm>

#include "dos/ascii.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

int CompareTexts(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Where plain char is signed, byte 0x80 would otherwise sort before "A".
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string UpperCase(std::string_view text) {
  return dos::AsciiUpper(text);
}

std::string LeftText(std::string_view text, std::int32_t count, std::source_location where) {
  // Must come before the cast: -1 would turn into a huge size and give the whole text.
  if (count < 0) throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  // substr stops at the end of the text, so a larger count gives all of it.
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string RightText(std::string_view text, std::int32_t count, std::source_location where) {
  if (count < 0) throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  // Without the limit the subtraction below would wrap: "ABC" with 5 takes 3, from offset 0.
  const std::size_t taken = std::min(text.size(), static_cast<std::size_t>(count));
  return std::string(text.substr(text.size() - taken));
}

std::string MiddleText(std::string_view text, std::int32_t position, std::source_location where) {
  if (position < 1) throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  const auto start = static_cast<std::size_t>(position - 1);
  // Past the end substr would throw std::out_of_range; "ABC" from 4 gives an empty text.
  if (start >= text.size()) return {};
  return std::string(text.substr(start));
}

std::string Concat(std::string_view a, std::string_view b, std::source_location where) {
  // Exactly kMaxTextLength bytes still pass.
  if (a.size() + b.size() > kMaxTextLength) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

}  // namespace updisk::runtime
