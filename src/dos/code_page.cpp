#include "dos/code_page.h"

#include <cstdint>

namespace updisk::system {

namespace {

// Bytes 0 to 31: the pictures the screen shows for them (byte 0 is blank).
constexpr std::uint16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Bytes 128 to 255: letters with accents, box drawing, Greek and signs.
constexpr std::uint16_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::uint16_t kDeleteGlyph = 0x2302;  // byte 127, a little house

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
  return Utf8(kHighGlyphs[byte - 128]);
}

std::string TerminalText(std::string_view bytes) {
  std::string text;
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
  for (int i = 0; i < 128; ++i) {
    if (kHighGlyphs[i] == codePoint) return static_cast<unsigned char>(128 + i);
  }
  return std::nullopt;
}

std::size_t Utf8Length(unsigned char byte) {
  if (byte >= 0xc2 && byte <= 0xdf) return 2;
  if (byte >= 0xe0 && byte <= 0xef) return 3;
  if (byte >= 0xf0 && byte <= 0xf4) return 4;
  return 0;
}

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
    const auto lead = static_cast<unsigned char>(hostName[at]);
    if (lead < 0x80) {
      dos += static_cast<char>(lead);
      ++at;
      continue;
    }
    const std::size_t length = Utf8Length(lead);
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

std::string HostNameOfDosBytes(std::string_view dosName) {
  std::string host;
  for (const char c : dosName) {
    const auto byte = static_cast<unsigned char>(c);
    host += byte < 0x80 ? std::string(1, c) : Utf8(kHighGlyphs[byte - 128]);
  }
  return host;
}

}  // namespace updisk::system
