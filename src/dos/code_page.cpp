/*
 * Converts between code page 437 bytes and UTF-8 in both directions. Going out, a byte is looked
 * up as a 16-bit character and encoded by one shared helper; coming in, the lead byte gives the
 * length, the following bytes are checked, and the decoded character is looked up as a byte. The
 * glyphs of bytes 0 to 31 and 127 are held here, while the upper half comes from the portable
 * table. No state is kept between calls.
 */
#include "dos/code_page.h"

#include <cstdint>

#include "portable/cp437.h"

namespace updisk::dos {

namespace {

// Bytes 0 to 31: the pictures the screen shows for them (byte 0 is blank).
constexpr std::uint16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr std::uint16_t kDeleteGlyph = 0x2302;  // byte 127, a little house

// Three bytes are the longest form needed, since a 16-bit code ends at 0xFFFF. 0x263A, for
// example, becomes E2 98 BA: the top 4 bits, the middle 6 and the low 6.
std::string Utf8(std::uint16_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xc0 | (code >> 6));
    bytes += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    bytes += static_cast<char>(0xe0 | (code >> 12));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    bytes += static_cast<char>(0x80 | (code & 0x3f));
  }
  return bytes;
}

}  // namespace

std::string GlyphFor(unsigned char byte) {
  if (byte < 32) return Utf8(kLowGlyphs[byte]);
  if (byte < 127) return std::string(1, static_cast<char>(byte));
  if (byte == 127) return Utf8(kDeleteGlyph);
  return Utf8(static_cast<std::uint16_t>(upd_cp437_character(byte)));
}

std::string TerminalText(std::string_view bytes) {
  std::string text;
  // Only a lower bound: a single byte can grow to three as a glyph.
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r' || byte == '\n' || byte == '\t' || byte == '\a') {
      text += c;
    } else {
      text += GlyphFor(byte);
    }
  }
  return text;
}

std::optional<unsigned char> ByteForGlyph(char32_t codePoint) {
  // Code page 437's bytes 128 to 255 are the extractor's as well, which
  // turns an archive's UTF-8 names into them: one table for both.
  const unsigned int byte = upd_cp437_byte(codePoint);
  // Zero stands for "no byte", so U+0000 gives nothing here; DosBytesOfHostName copies ASCII
  // before it asks.
  if (byte == 0) return std::nullopt;
  return static_cast<unsigned char>(byte);
}

// ASCII gives 0 too, so a caller must deal with it first. 0xC0 and 0xC1 could only begin overlong
// forms, and leads above 0xF4 lie past U+10FFFF.
std::size_t Utf8Length(unsigned char byte) {
  if (byte >= 0xc2 && byte <= 0xdf) return 2;
  if (byte >= 0xe0 && byte <= 0xef) return 3;
  if (byte >= 0xf0 && byte <= 0xf4) return 4;
  return 0;
}

// The sequence must be two to four bytes long and already checked, as nothing is verified here. C3
// A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
char32_t Utf8CodePoint(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  char32_t code = sequence.size() == 2   ? lead & 0x1f
                  : sequence.size() == 3 ? lead & 0x0f
                                         : lead & 0x07;
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3f);
  }
  return code;
}

std::optional<std::string> DosBytesOfHostName(std::string_view hostName) {
  std::string dos;
  for (std::size_t at = 0; at < hostName.size();) {
    // Where char is signed, a byte from 0x80 up would be negative without the cast and pass for
    // ASCII below.
    const auto lead = static_cast<unsigned char>(hostName[at]);
    if (lead < 0x80) {
      dos += static_cast<char>(lead);
      ++at;
      continue;
    }
    const std::size_t length = Utf8Length(lead);
    // The bound is tested before the following bytes are read, so a name cut off inside a
    // character is refused instead of read past its end.
    if (length == 0 || at + length > hostName.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(hostName[at + i]) & 0xc0) != 0x80) return std::nullopt;
    }
    const auto byte = ByteForGlyph(Utf8CodePoint(hostName.substr(at, length)));
    if (!byte) return std::nullopt;
    dos += static_cast<char>(*byte);
    at += length;
  }
  return dos;
}

// Unlike GlyphFor, this keeps control bytes and 127 as they are, so DosBytesOfHostName gives the
// same bytes back for them.
std::string HostNameOfDosBytes(std::string_view dosName) {
  std::string host;
  for (const char c : dosName) {
    const auto byte = static_cast<unsigned char>(c);
    host += byte < 0x80 ? std::string(1, c)
                        : Utf8(static_cast<std::uint16_t>(upd_cp437_character(byte)));
  }
  return host;
}

}  // namespace updisk::dos
