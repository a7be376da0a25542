// Code page 437, the DOS screen's character set and the one DOS names are
// written in. Every byte shows as its glyph (the ASCII ones as
// themselves); host file names, which are UTF-8, stand for the DOS names
// of the same characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace updisk::dos {

// The glyph of a byte as UTF-8, for a terminal.
std::string GlyphFor(unsigned char byte);

// Output bytes as a terminal must get them to show what the DOS screen
// shows: CR, LF, tab and BEL stay what they do, every other byte becomes
// its glyph, so no byte can reach the terminal as part of an escape
// sequence or as invalid UTF-8.
std::string TerminalText(std::string_view bytes);

// The byte from 128 to 255 whose glyph is `codePoint`; nothing when no such
// byte shows it.
std::optional<unsigned char> ByteForGlyph(char32_t codePoint);

// The length of the UTF-8 sequence that `byte` begins; 0 when it begins none.
std::size_t Utf8Length(unsigned char byte);
// The code point of one whole UTF-8 sequence.
char32_t Utf8CodePoint(std::string_view sequence);

// A host name's bytes in code page 437: ASCII stays, every other character
// becomes the byte that shows it. Nothing for a name that is no UTF-8 or
// holds a character beyond ASCII that code page 437 has no byte for.
std::optional<std::string> DosBytesOfHostName(std::string_view hostName);
// The host name (UTF-8) of a DOS name: the glyphs of its bytes.
std::string HostNameOfDosBytes(std::string_view dosName);

}  // namespace updisk::dos
