// The ASCII rules every layer shares: DOS upper-cases only a to z (a byte
// beyond ASCII is a code page character and stays as it is), and blanks are
// spaces and tabs.
#pragma once

#include <string>
#include <string_view>

namespace updisk::dos {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

inline constexpr std::string_view kBlanks = " \t";

// `text` without the characters of `set` at its start, at its end, at both.
constexpr std::string_view TrimStart(std::string_view text, std::string_view set = kBlanks) {
  const auto first = text.find_first_not_of(set);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}
constexpr std::string_view TrimEnd(std::string_view text, std::string_view set = kBlanks) {
  const auto last = text.find_last_not_of(set);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}
constexpr std::string_view Trim(std::string_view text, std::string_view set = kBlanks) {
  return TrimEnd(TrimStart(text, set), set);
}

}  // namespace updisk::dos
