// Code page 437 as the DOS layer and the extractor share it: its upper half
// against the chart of the glyphs the screen shows, and the bytes no DOS
// name may hold.
#include "portable/cp437.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "dos/code_page.h"
#include "dos/dos_path.h"

namespace updisk::portable {
namespace {

// Bytes 128 to 255 as the screen shows them, sixteen to a row; the last is
// the no-break space.
constexpr std::u32string_view kUpperHalf =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

TEST(Cp437, EveryUpperByteShowsTheChartsGlyphAndNoOtherCharacterHasAByte) {
  ASSERT_EQ(kUpperHalf.size(), 128u);
  for (unsigned int byte = 128; byte < 256; ++byte) {
    const char32_t glyph = kUpperHalf[byte - 128];
    EXPECT_EQ(upd_cp437_character(byte), glyph) << std::hex << byte;
    EXPECT_EQ(upd_cp437_byte(glyph), byte) << std::hex << byte;
    EXPECT_EQ(dos::ByteForGlyph(glyph), byte) << std::hex << byte;
  }
  unsigned int withByte = 0;
  for (char32_t code = 0; code < 0x10000; ++code) withByte += upd_cp437_byte(code) != 0;
  EXPECT_EQ(withByte, 128u);
  EXPECT_EQ(upd_cp437_byte(0x1F600), 0u);
  for (const unsigned int byte : {0u, 65u, 127u, 256u}) {
    EXPECT_EQ(upd_cp437_character(byte), 0u) << byte;
  }
}

// The DOS layer and the extractor refuse these bytes in names alike; the
// blank and the wildcards are for each to judge (a pattern may hold them,
// an archive's name may not).
TEST(Cp437, DosNamesRefuseControlsSignsAndSeparatorsButNotTheUpperHalf) {
  const std::pair<unsigned char, bool> cases[] = {
      {0x00, true},  {'\t', true},  {0x1F, true},  {0x7F, true},  {'"', true},  {'+', true},
      {',', true},   {':', true},   {';', true},   {'<', true},   {'=', true},  {'>', true},
      {'[', true},   {']', true},   {'|', true},   {'\\', true},  {'/', true},  {' ', false},
      {'*', false},  {'?', false},  {'.', false},  {'A', false},  {'z', false}, {'0', false},
      {'!', false},  {'$', false},  {'&', false},  {'\'', false}, {'-', false}, {'@', false},
      {'^', false},  {'_', false},  {'`', false},  {'{', false},  {'~', false}, {0x80, false},
      {0x8E, false}, {0xE1, false}, {0xE5, false}, {0xFF, false},
  };
  for (const auto& [byte, refused] : cases) {
    EXPECT_EQ(upd_dos_name_refuses(byte) != 0, refused) << std::hex << +byte;
    EXPECT_EQ(dos::IsInvalidNameCharacter(static_cast<char>(byte)), refused) << std::hex << +byte;
  }
}

}  // namespace
}  // namespace updisk::portable
