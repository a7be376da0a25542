/*
 * Checks how numbers are laid out for the console and when printed text moves to a new row of 80
 * columns.
 */
#include "runtime/console_output.h"

#include <gtest/gtest.h>

#include "fakes/fake_console.h"

namespace updisk::runtime {
namespace {

TEST(ConsoleNumberForm, SignPositionDigitsAndTrailingBlank) {
  EXPECT_EQ(ConsoleNumberForm(0), " 0 ");
  EXPECT_EQ(ConsoleNumberForm(5), " 5 ");
  EXPECT_EQ(ConsoleNumberForm(-3), "-3 ");
  EXPECT_EQ(ConsoleNumberForm(-32768), "-32768 ");
  EXPECT_EQ(ConsoleNumberForm(2147483647), " 2147483647 ");
  // Keeps the blank in the sign position but, unlike the console form, adds none at the end.
  EXPECT_EQ(IntegerText(12), " 12");
}

TEST(PrintText, WrapsBeforeATextLongerThanTheRestOfTheRow) {
  testing::FakeConsole console;
  PrintText(console, std::string(70, 'a'));
  PrintText(console, std::string(10, 'b'));  // exactly fits
  EXPECT_EQ(console.Column(), 0);            // right edge reached
  PrintText(console, std::string(75, 'c'));
  // 75 columns are used, so the CR LF comes before the text, which is not split.
  PrintText(console, "123456");  // 6 > 5 columns left
  EXPECT_EQ(console.output(),
            std::string(70, 'a') + std::string(10, 'b') + std::string(75, 'c') + "\r\n123456");
}

TEST(PrintText, NoLineEndAtColumnZeroEvenForLongTexts) {
  testing::FakeConsole console;
  // At column 0 a line end would gain no room, so 100 characters go out unbroken.
  PrintText(console, std::string(100, 'x'));
  EXPECT_EQ(console.output(), std::string(100, 'x'));
}

}  // namespace
}  // namespace updisk::runtime
