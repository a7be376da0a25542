/*
 * Checks how typed text becomes a number, how numbers are narrowed to 16 bits or single precision,
 * and how a question is repeated until its answer is one number. Reading a prefix reports how much
 * text it used, and text after the number is no error there, whereas NumericInput refuses such an
 * answer. Conversion errors raise a number when called directly but become a message before the
 * question is asked again.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fakes/error_of.h"
#include "fakes/fake_console.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {
namespace {

using testing::ErrorOf;

struct ReadCase {
  std::string text;
  double value;
  std::size_t used;
};

TEST(ReadNumberFromText, ReadsEveryFormOfNumber) {
  // Blanks inside a decimal number are skipped, so "1 2" is 12 with 3 characters used, but a blank
  // after &H ends the number. Hex up to FFFF is taken as signed 16-bit and longer values as signed
  // 32-bit: &HFFFF is -1, &H10000 is 65536. In octal, "&178" stops before the 8 and gives 15.
  const std::vector<ReadCase> cases = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"12abc", 12, 2},
      {"1 2", 12, 3},
      {" \t\n  42", 42, 7},
      {"- 1\t2\r\n3", -123, 8},
      {"+7", 7, 2},
      {"3.3", 3.3, 3},
      {".5", 0.5, 2},
      {"1.2.3", 1.2, 3},
      {"1e3", 1000, 3},
      {"1D2", 100, 3},
      {"2.5d-1", 0.25, 6},
      {"1E +2", 100, 5},
      {"1e", 1, 2},
      {"0e999", 0, 5},
      {"1e-999", 0, 6},
      {"1.7976931348623157E308", DBL_MAX, 22},
      {"&H10", 16, 4},
      {"&h1f", 31, 4},
      {"&HFFFF", -1, 6},
      {"&H8000", -32768, 6},
      {"&H7FFF", 32767, 6},
      {"&H10000", 65536, 7},
      {"&HFFFFFFFF", -1, 10},
      {"&O17", 15, 4},
      {"&o777", 511, 5},
      {"&17", 15, 3},
      {"&178", 15, 3},
      {"&H 10", 0, 2},
      {"&x", 0, 0},
      {"  &H10", 16, 6},
      // Only 19 significant digits count; later ones scale the value.
      {"12345678901234567891", 12345678901234567890.0, 20},
      {"0.00000000000000000000123", 1.23e-21, 25},
      {"1.23456789012345678999", 1.234567890123456789, 22},
      // Type marks directly behind the number.
      {"5#", 5, 2},
      {"5.5!", 5.5, 4},
      {"12%", 12, 3},
      {"-32768%", -32768, 7},
      {"70000&", 70000, 6},
      {"&HFFFF%", -1, 7},
      {"12 %x", 12, 4},
  };
  for (const auto& c : cases) {
    // No case expects 99, so a count left unset would be noticed.
    std::size_t used = 99;
    EXPECT_EQ(ReadNumberPrefix(c.text, used), c.value) << '"' << c.text << '"';
    EXPECT_EQ(used, c.used) << '"' << c.text << '"';
    EXPECT_EQ(ReadNumberFromText(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ReadNumberFromText, GivesTheDoubleNearestToWhatWasWritten) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 20000; ++i) {
    char text[64];
    // Seventeen significant digits are enough to tell any two doubles apart and stay within the 19
    // that count. The fixed seed repeats the same texts on every run.
    std::snprintf(text, sizeof text, "%.17g", std::ldexp(mantissa(random), exponent(random)));
    ASSERT_EQ(ReadNumberFromText(text), std::strtod(text, nullptr)) << text;
  }
}

TEST(ReadNumberFromText, RaisesTypeMismatchAndOverflow) {
  // Beyond the range of a double or of 32 hex bits is overflow, 6. A value that does not fit its
  // type mark is a type mismatch, 13, as with 32768 before %.
  const std::vector<std::pair<std::string, int>> cases = {
      {"1e999", 6},    {"-1D400", 6},       {"&H100000000", 6}, {"1.5%", 13}, {"32768%", 13},
      {"-32769%", 13}, {"2147483648&", 13}, {"0.5&", 13},       {"5@", 13},   {"&H10@", 13},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadNumberFromText(text); }), number) << '"' << text << '"';
  }
}

TEST(ToInteger16, RoundsHalfToEvenWithinSixteenBits) {
  // Ties go to the even neighbour, so -32768.5 becomes -32768 and fits, while 32767.5 becomes
  // 32768 and overflows.
  const std::vector<std::pair<double, int>> cases = {
      {32767.4, 32767}, {-32768, -32768}, {-32768.5, -32768}, {2.5, 2}, {3.5, 4},  {-2.5, -2},
      {-3.5, -4},       {0.5, 0},         {1.5, 2},           {2.6, 3}, {-0.4, 0}, {7, 7},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ToInteger16(value), expected) << value;
  }
  for (double value : {32767.5, 32768.0, -32768.6, -40000.0, 1e300}) {
    EXPECT_EQ(ErrorOf([&] { ToInteger16(value); }), 6) << value;
  }
}

TEST(ToSingle, RaisesOverflowBeyondTheSingleRange) {
  EXPECT_EQ(ToSingle(3.3), 3.3f);
  EXPECT_EQ(ToSingle(-static_cast<double>(FLT_MAX)), -FLT_MAX);
  EXPECT_THROW(ToSingle(1e39), RuntimeError);
  EXPECT_THROW(ToSingle(-1e39), RuntimeError);
}

TEST(NumericInput, RefusesWhatIsNotOneNumberAndAsksAgain) {
  // "1 2 x" reads as 12 but leaves the x, so it is refused; the blanks around 2.5 are accepted.
  // Only 1e999 gets its error text shown before the request to start again.
  testing::FakeConsole console({"abc", "6,2", "1e999", "1 2 x", "12%x", " 2.5 "});
  EXPECT_EQ(NumericInput(console, "Disks"), 2.5f);
  EXPECT_EQ(console.output(),
            "Disks? abc\r\n"
            "\r\nRedo from start\r\n"
            "Disks? 6,2\r\n"
            "\r\nRedo from start\r\n"
            "Disks? 1e999\r\n"
            "\r\nOverflow\r\nRedo from start\r\n"
            "Disks? 1 2 x\r\n"
            "\r\nRedo from start\r\n"
            "Disks? 12%x\r\n"
            "\r\nRedo from start\r\n"
            "Disks?  2.5 \r\n");
}

TEST(NumericInput, ShowsTheConversionErrorsText) {
  // 1e39 fits a double but not a single, so it overflows only in the second conversion. A sign
  // before &H and &H without digits are refused with no error text.
  testing::FakeConsole console({"1e39", "1.5%", "-&H10", "&H", "3.3"});
  EXPECT_EQ(NumericInput(console, "Version"), 3.3f);
  EXPECT_EQ(console.output(),
            "Version? 1e39\r\n"
            "\r\nOverflow\r\nRedo from start\r\n"
            "Version? 1.5%\r\n"
            "\r\nType mismatch\r\nRedo from start\r\n"
            "Version? -&H10\r\n"
            "\r\nRedo from start\r\n"
            "Version? &H\r\n"
            "\r\nRedo from start\r\n"
            "Version? 3.3\r\n");
}

TEST(NumericInput, BlanksOnlyGiveZero) {
  for (const std::string line : {"", "   ", "\t"}) {
    testing::FakeConsole console({line});
    EXPECT_EQ(NumericInput(console, "Sets"), 0.0f);
    EXPECT_EQ(console.output(), "Sets? " + line + "\r\n");
  }
}

TEST(NumericInput, EndOfInputRaisesInputPastEndOfFile) {
  testing::FakeConsole console({"abc"});
  // The refused answer brings the question back, and the second read finds no input left, which
  // raises 62.
  EXPECT_EQ(ErrorOf([&] { NumericInput(console, "Disks"); }), 62);
  EXPECT_EQ(console.output(), "Disks? abc\r\n\r\nRedo from start\r\nDisks? ");
}

TEST(NumericInput, BreakEndsTheQuestion) {
  testing::FakeConsole console;
  console.AddBreak();
  // A break comes out as its own exception instead of a repeated question.
  EXPECT_THROW(NumericInput(console, "Disks"), BreakRequested);
}

}  // namespace
}  // namespace updisk::runtime
