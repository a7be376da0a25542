// Printing texts and numbers on the console with the program's rules: the
// wrap rule before a text or number, and the console number form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/console.h"

namespace updisk::runtime {

// A blank or "-" for the sign, the digits, one trailing blank: 5 -> " 5 ".
std::string ConsoleNumberForm(std::int32_t value);
// The console number form without the trailing blank: 12 -> " 12".
std::string IntegerText(std::int32_t value);

// Prints a text; when it is longer than the columns left on the row and the
// cursor is not in the first column, a line end comes first.
void PrintText(Console& console, std::string_view text);
// PrintText followed by a line end.
void PrintLine(Console& console, std::string_view text);
void PrintLineEnd(Console& console);
// Prints a number in the console number form (with the wrap rule).
void PrintNumber(Console& console, std::int32_t value);

}  // namespace updisk::runtime
