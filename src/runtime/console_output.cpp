/*
 * Formats numbers and prints texts, moving a piece that does not fit on the rest of the row to a
 * new one; the console is asked for its column each time, so no position is kept here.
 */
#include "runtime/console_output.h"

namespace updisk::runtime {

std::string IntegerText(std::int32_t value) {
  // Widened first because -2147483648 has no positive counterpart in 32 bits.
  const std::int64_t wide = value;
  const std::int64_t magnitude = wide < 0 ? -wide : wide;
  return (wide < 0 ? "-" : " ") + std::to_string(magnitude);
}

std::string ConsoleNumberForm(std::int32_t value) {
  return IntegerText(value) + " ";
}

void PrintText(Console& console, std::string_view text) {
  const int column = console.Column();
  const auto left = static_cast<std::size_t>(Console::kWidth - column);
  // At column 70, ten characters still fit and eleven move to the next row. At column 0 a new row
  // would gain nothing.
  if (column != 0 && text.size() > left) console.WriteLineEnd();
  console.Write(text);
}

void PrintLine(Console& console, std::string_view text) {
  PrintText(console, text);
  console.WriteLineEnd();
}

void PrintLineEnd(Console& console) {
  console.WriteLineEnd();
}

void PrintNumber(Console& console, std::int32_t value) {
  PrintText(console, ConsoleNumberForm(value));
}

}  // namespace updisk::runtime
