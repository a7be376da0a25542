// The written form of a single-precision number in the remembered-answers
// file: 7 significant digits taken from the number's exact decimal value.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "records/remembered_answers.h"

namespace updisk::records {

namespace {

constexpr int kSignificantDigits = 7;
constexpr int kPlainExponentLimit = 7;

// Decimal digits of a non-negative integer, most significant first, kept
// least significant first while multiplying.
class DecimalDigits {
 public:
  explicit DecimalDigits(std::uint32_t value) {
    do {
      reversed_.push_back(static_cast<char>(value % 10));
      value /= 10;
    } while (value != 0);
  }

  void MultiplyBy(int factor) {
    int carry = 0;
    for (char& digit : reversed_) {
      const int product = digit * factor + carry;
      digit = static_cast<char>(product % 10);
      carry = product / 10;
    }
    while (carry != 0) {
      reversed_.push_back(static_cast<char>(carry % 10));
      carry /= 10;
    }
  }

  std::string Text() const {
    std::string text;
    for (auto it = reversed_.rbegin(); it != reversed_.rend(); ++it) text.push_back('0' + *it);
    return text;
  }

 private:
  std::string reversed_;
};

// The exact value of a finite, positive float as digits and the power of ten
// of the last digit: value = digits * 10^exponent.
struct ExactDecimal {
  std::string digits;
  int exponent = 0;
};

ExactDecimal ExactDecimalOf(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t mantissa = bits & 0x7FFFFF;
  int binaryExponent = -149;  // subnormal numbers
  if (biased != 0) {
    mantissa |= 0x800000;
    binaryExponent = biased - 150;
  }
  DecimalDigits digits(mantissa);
  if (binaryExponent >= 0) {
    for (int i = 0; i < binaryExponent; ++i) digits.MultiplyBy(2);
    return {digits.Text(), 0};
  }
  // m * 2^-k = m * 5^k * 10^-k
  for (int i = 0; i < -binaryExponent; ++i) digits.MultiplyBy(5);
  return {digits.Text(), binaryExponent};
}

// Rounds to 7 significant digits (the eighth decides, 5 and more rounds up)
// and drops trailing zeros.
ExactDecimal RoundToSignificantDigits(ExactDecimal exact) {
  std::string& digits = exact.digits;
  if (digits.size() > kSignificantDigits) {
    const bool roundUp = digits[kSignificantDigits] >= '5';
    exact.exponent += static_cast<int>(digits.size()) - kSignificantDigits;
    digits.resize(kSignificantDigits);
    if (roundUp) {
      int position = kSignificantDigits - 1;
      while (position >= 0 && digits[position] == '9') digits[position--] = '0';
      if (position >= 0) {
        ++digits[position];
      } else {
        // All nines: 9999999.5 becomes 1 with the exponent raised by one.
        digits = "1" + digits.substr(0, kSignificantDigits - 1);
        ++exact.exponent;
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exact.exponent;
  }
  return exact;
}

std::string PlainForm(const std::string& digits, int exponent) {
  const int n = static_cast<int>(digits.size());
  if (n + exponent <= 0) return "." + std::string(-(n + exponent), '0') + digits;
  if (exponent >= 0) return digits + std::string(exponent, '0');
  return digits.substr(0, n + exponent) + "." + digits.substr(n + exponent);
}

std::string ExponentForm(const std::string& digits, int exponent) {
  std::string text(1, digits[0]);
  if (digits.size() > 1) text += "." + digits.substr(1);
  const int power = exponent + static_cast<int>(digits.size()) - 1;
  text += power < 0 ? "E-" : "E+";
  const std::string powerDigits = std::to_string(power < 0 ? -power : power);
  if (powerDigits.size() < 2) text += '0';
  return text + powerDigits;
}

}  // namespace

std::string RealNumberText(float value) {
  // The program never holds an infinity or NaN (the conversion to single
  // precision refuses them); should one arrive, write the nearest finite
  // value, or zero, so the file stays readable.
  if (std::isnan(value)) return "0";
  if (std::isinf(value)) value = std::copysign(FLT_MAX, value);
  if (value == 0.0f) return "0";
  const std::string sign = value < 0 ? "-" : "";
  const ExactDecimal rounded = RoundToSignificantDigits(ExactDecimalOf(std::fabs(value)));
  const int n = static_cast<int>(rounded.digits.size());
  const int e = rounded.exponent;
  const bool plain =
      (e <= kPlainExponentLimit && e >= -kPlainExponentLimit) && n + e <= kSignificantDigits;
  return sign + (plain ? PlainForm(rounded.digits, e) : ExponentForm(rounded.digits, e));
}

}  // namespace updisk::records
