// The glyphs of the DOS screen's character set (code page 437), as UTF-8 for
// a terminal: every byte the program prints shows as the character it is on
// the DOS screen, the ASCII ones as themselves.
#pragma once

#include <optional>
#include <string>

namespace updisk::runtime {

std::string GlyphFor(unsigned char byte);

// The byte from 128 to 255 whose glyph is `codePoint`; nothing when no such
// byte shows it.
std::optional<unsigned char> ByteForGlyph(char32_t codePoint);

}  // namespace updisk::runtime
