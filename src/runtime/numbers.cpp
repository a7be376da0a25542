#include "runtime/numbers.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/console_output.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

namespace {

// At most this many significant digits make up the value; later ones only
// move the decimal point.
constexpr int kSignificantDigits = 19;
// An exponent beyond this is out of every range already; capping it keeps the
// arithmetic on the exponent from overflowing.
constexpr std::int64_t kExponentCap = 1'000'000;

struct NumberScan {
  double value = 0.0;
  std::size_t used = 0;    // leading blanks, the number and a type mark
  bool hasDigits = false;  // false: no number at all (the value is 0)
};

bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Blanks that a decimal number may hold anywhere.
bool IsInnerBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int DigitValue(char c, int radix) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  return digit < radix ? digit : -1;
}

std::size_t SkipInnerBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsInnerBlank(text[pos])) ++pos;
  return pos;
}

bool IsWhole(double value, double low, double high) {
  return value == std::floor(value) && value >= low && value <= high;
}

// The type mark directly behind a number: "#" and "!" are taken as they are,
// "%" and "&" only for whole numbers in their range, "@" never.
void CheckTypeMark(std::string_view text, NumberScan& scan, std::source_location where) {
  if (scan.used >= text.size()) return;
  const char mark = text[scan.used];
  switch (mark) {
    case '#':
    case '!':
      break;
    case '%':
      if (!IsWhole(scan.value, -32768.0, 32767.0)) {
        throw RuntimeError(ErrorNumber::kTypeMismatch, where);
      }
      break;
    case '&':
      if (!IsWhole(scan.value, -2147483648.0, 2147483647.0)) {
        throw RuntimeError(ErrorNumber::kTypeMismatch, where);
      }
      break;
    case '@':
      throw RuntimeError(ErrorNumber::kTypeMismatch, where);
    default:
      return;
  }
  ++scan.used;
}

// "&H1F", "&O17" or "&17": no blanks inside. A value of 16 bits is a signed
// 16-bit value (&HFFFF is -1), a larger one a signed 32-bit value.
NumberScan ScanRadixNumber(std::string_view text, std::size_t pos, std::source_location where) {
  NumberScan scan;
  scan.used = pos;  // no number: only the leading blanks are taken
  std::size_t cursor = pos + 1;
  int radix = 8;
  if (cursor < text.size() && (text[cursor] == 'H' || text[cursor] == 'h')) {
    radix = 16;
    ++cursor;
  } else if (cursor < text.size() && (text[cursor] == 'O' || text[cursor] == 'o')) {
    ++cursor;
  } else if (cursor >= text.size() || DigitValue(text[cursor], 8) < 0) {
    return scan;
  }
  std::uint64_t value = 0;
  for (; cursor < text.size(); ++cursor) {
    const int digit = DigitValue(text[cursor], radix);
    if (digit < 0) break;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFu) throw RuntimeError(ErrorNumber::kOverflow, where);
    scan.hasDigits = true;
  }
  scan.used = cursor;
  if (value <= 0xFFFFu) {
    scan.value = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  } else {
    scan.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  if (scan.hasDigits) CheckTypeMark(text, scan, where);
  return scan;
}

// The exponent written behind the "E" or "D" at `cursor`, blanks ignored;
// `end` moves behind what belongs to it.
std::int64_t ScanExponent(std::string_view text, std::size_t cursor, std::size_t& end) {
  end = ++cursor;
  cursor = SkipInnerBlanks(text, cursor);
  bool negative = false;
  if (cursor < text.size() && (text[cursor] == '+' || text[cursor] == '-')) {
    negative = text[cursor] == '-';
    end = ++cursor;
  }
  std::int64_t written = 0;
  for (;;) {
    cursor = SkipInnerBlanks(text, cursor);
    if (cursor >= text.size() || !IsDigit(text[cursor])) break;
    written = std::min(written * 10 + (text[cursor] - '0'), kExponentCap);
    end = ++cursor;
  }
  return negative ? -written : written;
}

// mantissa times 10 to the exponent, the double nearest to it; 6 beyond the
// range.
double DecimalValue(std::uint64_t mantissa, std::int64_t exponent, std::source_location where) {
  char normalised[64];
  std::snprintf(normalised, sizeof normalised, "%llue%lld",
                static_cast<unsigned long long>(mantissa), static_cast<long long>(exponent));
  errno = 0;
  const double magnitude = std::strtod(normalised, nullptr);
  if (std::isinf(magnitude)) throw RuntimeError(ErrorNumber::kOverflow, where);
  return magnitude;
}

// A decimal number with blanks ignored wherever they stand. The significant
// digits are gathered as one integer and handed with the decimal exponent to
// strtod, so the value is the double nearest to what was written.
NumberScan ScanDecimalNumber(std::string_view text, std::size_t pos, std::source_location where) {
  NumberScan scan;
  std::size_t end = pos;  // behind the last character that belongs to the number
  bool negative = false;
  std::size_t cursor = SkipInnerBlanks(text, pos);
  if (cursor < text.size() && (text[cursor] == '+' || text[cursor] == '-')) {
    negative = text[cursor] == '-';
    end = ++cursor;
  }

  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t exponent = 0;
  bool pointSeen = false;
  for (;;) {
    cursor = SkipInnerBlanks(text, cursor);
    if (cursor >= text.size()) break;
    const char c = text[cursor];
    if (c == '.' && !pointSeen) {
      pointSeen = true;
    } else if (IsDigit(c)) {
      scan.hasDigits = true;
      const int digit = c - '0';
      if (significant == 0 && digit == 0) {
        if (pointSeen) --exponent;  // a leading zero behind the point
      } else if (significant < kSignificantDigits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(digit);
        ++significant;
        if (pointSeen) --exponent;
      } else if (!pointSeen) {
        ++exponent;  // a digit beyond the significant ones only scales
      }
    } else {
      break;
    }
    end = ++cursor;
  }

  if (scan.hasDigits && cursor < text.size() &&
      (text[cursor] == 'E' || text[cursor] == 'e' || text[cursor] == 'D' || text[cursor] == 'd')) {
    exponent += ScanExponent(text, cursor, end);
  }

  scan.used = end;
  if (mantissa != 0) {
    const double magnitude = DecimalValue(mantissa, exponent, where);
    scan.value = negative ? -magnitude : magnitude;
  }

  if (scan.hasDigits) {
    // Blanks may stand between the number and its type mark too.
    const std::size_t mark = SkipInnerBlanks(text, end);
    if (mark < text.size() &&
        std::string_view("#!%&@").find(text[mark]) != std::string_view::npos) {
      scan.used = mark;
      CheckTypeMark(text, scan, where);
    }
  }
  return scan;
}

NumberScan ScanNumber(std::string_view text, std::source_location where) {
  std::size_t pos = 0;
  while (pos < text.size() && IsLeadingBlank(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '&') return ScanRadixNumber(text, pos, where);
  return ScanDecimalNumber(text, pos, where);
}

bool IsBlanksOnly(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

double ReadNumberFromText(std::string_view text, std::source_location where) {
  return ScanNumber(text, where).value;
}

double ReadNumberPrefix(std::string_view text, std::size_t& used, std::source_location where) {
  const NumberScan scan = ScanNumber(text, where);
  used = scan.used;
  return scan.value;
}

std::int16_t ToInteger16(double value, std::source_location where) {
  if (std::isnan(value)) throw RuntimeError(ErrorNumber::kOverflow, where);
  double rounded = std::floor(value);
  const double fraction = value - rounded;
  // Halving a whole number is exact, so this tells an odd one from an even.
  const bool odd = std::floor(rounded / 2.0) * 2.0 != rounded;
  if (fraction > 0.5 || (fraction == 0.5 && odd)) rounded += 1.0;
  if (rounded < -32768.0 || rounded > 32767.0) throw RuntimeError(ErrorNumber::kOverflow, where);
  return static_cast<std::int16_t>(rounded);
}

float ToSingle(double value, std::source_location where) {
  if (std::isnan(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) {
    throw RuntimeError(ErrorNumber::kOverflow, where);
  }
  return static_cast<float>(value);
}

float NumericInput(Console& console, std::string_view prompt) {
  const std::string question = std::string(prompt) + "? ";
  for (;;) {
    PrintText(console, question);
    const std::string line = console.ReadLine();
    if (IsBlanksOnly(line)) return 0.0f;
    try {
      const NumberScan scan = ScanNumber(line, std::source_location::current());
      if (scan.hasDigits && IsBlanksOnly(std::string_view(line).substr(scan.used))) {
        return ToSingle(scan.value);
      }
    } catch (const RuntimeError& error) {
      PrintLineEnd(console);
      PrintText(console, ErrorNumberText(error.number()));
    }
    PrintLineEnd(console);
    PrintText(console, "Redo from start");
    PrintLineEnd(console);
  }
}

}  // namespace updisk::runtime
