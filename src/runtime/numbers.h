// Reading numbers from texts, converting them, and the numeric input.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "runtime/console.h"

namespace updisk::runtime {

// Reads a number from a text with every rule of the number reading: leading
// blanks, &H / &O / & octal, blanks inside decimal numbers, D exponents, 19
// significant digits, the type mark behind the number (error 13), a
// magnitude beyond the double range (error 6). No number gives 0.
double ReadNumberFromText(std::string_view text,
                          std::source_location where = std::source_location::current());

// As above, also telling how many bytes the number took (leading blanks,
// the number and a type mark), so callers can see what follows it.
double ReadNumberPrefix(std::string_view text, std::size_t& used,
                        std::source_location where = std::source_location::current());

// Rounds to the nearest integer, a half to the even neighbour; error 6
// outside -32768..32767.
std::int16_t ToInteger16(double value,
                         std::source_location where = std::source_location::current());

// Rounds to single precision; error 6 beyond its range.
float ToSingle(double value, std::source_location where = std::source_location::current());

// Prints the prompt and "? ", reads a line and accepts one number followed by
// nothing but blanks (blanks only give 0); any other line, or an error met
// while converting, is refused with "Redo from start" and asked again.
float NumericInput(Console& console, std::string_view prompt);

}  // namespace updisk::runtime
