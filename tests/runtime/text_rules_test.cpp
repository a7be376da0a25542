/*
 * Pins down the text rules at their limits: byte-wise comparison, upper-casing, cutting from the
 * left, right or middle, and joining, with error 5 for arguments or results out of range.
 */
#include "runtime/text_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/error_of.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {
namespace {

using testing::ErrorOf;

TEST(CompareTexts, ComparesUnsignedBytesThenLength) {
  EXPECT_EQ(CompareTexts("ABC", "ABC"), 0);
  EXPECT_EQ(CompareTexts("", ""), 0);
  EXPECT_LT(CompareTexts("AB", "ABC"), 0);
  EXPECT_GT(CompareTexts("ABC", "AB"), 0);
  EXPECT_LT(CompareTexts("ABC", "ABD"), 0);
  EXPECT_GT(CompareTexts("\xFF", "A"), 0);  // bytes are unsigned
  // Case counts: "Z" is byte 0x5A and "a" is 0x61.
  EXPECT_LT(CompareTexts("Z", "a"), 0);
  EXPECT_NE(CompareTexts("y", "Y"), 0);
}

// The byte 0xE4 and the braces, which come just after "z" in ASCII, stay as they are.
TEST(UpperCase, ChangesOnlyLowerCaseLetters) {
  EXPECT_EQ(UpperCase("c:\\app-1.zip \xE4{}"), "C:\\APP-1.ZIP \xE4{}");
}

TEST(TextParts, LeftRightMiddle) {
  EXPECT_EQ(LeftText("NAME1", 2), "NA");
  EXPECT_EQ(LeftText("NAME1", 0), "");
  EXPECT_EQ(LeftText("NAME1", 9), "NAME1");
  EXPECT_EQ(RightText("NAME1", 2), "E1");
  EXPECT_EQ(RightText("NAME1", 0), "");
  EXPECT_EQ(RightText("NAME1", 9), "NAME1");
  EXPECT_EQ(MiddleText("NAME1", 1), "NAME1");
  EXPECT_EQ(MiddleText("NAME1", 2), "AME1");
  EXPECT_EQ(MiddleText("NAME1", 5), "1");
  // Positions count from 1, so 6 is just past the five characters and gives an empty text, not an
  // error.
  EXPECT_EQ(MiddleText("NAME1", 6), "");
  EXPECT_EQ(MiddleText("", 1), "");
}

TEST(TextParts, NegativeCountOrPositionBelowOneIsAnIllegalFunctionCall) {
  EXPECT_EQ(ErrorOf([] { LeftText("A", -1); }), 5);
  EXPECT_EQ(ErrorOf([] { RightText("A", -1); }), 5);
  EXPECT_EQ(ErrorOf([] { MiddleText("A", 0); }), 5);
  EXPECT_EQ(ErrorOf([] { MiddleText("A", -3); }), 5);
}

// 16384 + 16383 bytes reach the limit exactly; 16384 twice is 32768, one too many.
TEST(Concat, AllowsUpTo32767BytesAndRaisesFiveBeyond) {
  const std::string half(16384, 'x');
  EXPECT_EQ(Concat(half, std::string(16383, 'y')).size(), 32767u);
  EXPECT_EQ(Concat("AB", "CD"), "ABCD");
  EXPECT_EQ(ErrorOf([&] { Concat(half, half); }), 5);
}

}  // namespace
}  // namespace updisk::runtime
