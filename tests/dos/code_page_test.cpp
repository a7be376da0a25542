/*
 * Checks with a table that TerminalText turns DOS code page bytes into UTF-8 text.
 */
#include "dos/code_page.h"

#include <gtest/gtest.h>

namespace updisk::dos {
namespace {

TEST(TerminalText, EveryByteButTheLineAndBellControlsBecomesItsGlyph) {
  // The length 3 keeps the leading zero byte in the string; it comes out as a space.
  const std::pair<std::string, std::string> cases[] = {
      {"DIR A:\r\n\tx\a", "DIR A:\r\n\tx\a"},
      {"\x1b]0;T\x07", "\xe2\x86\x90]0;T\x07"},
      {std::string("\0\x01\x7f", 3), " \xe2\x98\xba\xe2\x8c\x82"},
      {"M\x81LL", "M\xc3\xbcLL"},
      {"\x9b\xdb\xff", "\xc2\xa2\xe2\x96\x88\xc2\xa0"},
      {"\x0c\x1f", "\xe2\x99\x80\xe2\x96\xbc"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(TerminalText(bytes), shown) << bytes;
}

}  // namespace
}  // namespace updisk::dos
