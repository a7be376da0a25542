/*
 * Checks how terminal input bytes become keys. Bytes go in through Push, and finished keys come
 * out of Next until it has none. Expire tells the decoder that the input has paused, which settles
 * an unfinished sequence; Pending says whether one is still open. The table runs whole scripts
 * through a fresh decoder each, and the last test steps through one by hand.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updisk::terminal {
namespace {

using namespace std::string_literals;

Key Char(char c) {
  // The cast keeps bytes above 0x7f from turning negative where char is signed.
  return Key{KeyCode::kCharacter, static_cast<unsigned char>(c), 0, 0};
}
Key Ctrl(char letter) {
  // Keeps the low five bits, as a terminal does for Ctrl: 'C' is 0x43 and becomes 0x03.
  return Key{KeyCode::kControl, static_cast<unsigned char>(letter & 0x1f), 0, 0};
}
Key Plain(KeyCode code) {
  return Key{code, 0, 0, 0};
}
Key Unicode(char32_t codePoint) {
  return Key{KeyCode::kUnicode, 0, 0, 0, codePoint};
}
Key Byte(unsigned char byte) {
  return Key{KeyCode::kCharacter, byte, 0, 0};
}

// Feeds the bytes; `expire` says whether the input then pauses.
std::vector<Key> Decode(const std::string& bytes, bool expire = true) {
  KeyDecoder decoder;
  for (unsigned char b : bytes) decoder.Push(b);
  // Without this, a lone Esc at the end would stay open, since it could still begin a sequence.
  if (expire) decoder.Expire();
  std::vector<Key> keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

TEST(KeyDecoder, DecodesKeysFromByteScripts) {
  // Scripts with a zero byte carry the s suffix, because a string built from a plain literal ends
  // at the first zero.
  const DecodeCase cases[] = {
      {"characters", "aZ 9~", {Char('a'), Char('Z'), Char(' '), Char('9'), Char('~')}},
      {"controls", "\x03\r\t\x15", {Ctrl('C'), Ctrl('M'), Ctrl('I'), Ctrl('U')}},
      {"backspace", "\x7f\x08", {Plain(KeyCode::kBackspace), Ctrl('H')}},
      {"arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {Plain(KeyCode::kUp), Plain(KeyCode::kDown), Plain(KeyCode::kRight), Plain(KeyCode::kLeft)}},
      {"application-mode arrows",
       "\x1bOA\x1bOD\x1bOH\x1bOF",
       {Plain(KeyCode::kUp), Plain(KeyCode::kLeft), Plain(KeyCode::kHome), Plain(KeyCode::kEnd)}},
      {"editing keys",
       "\x1b[3~\x1b[2~\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[H\x1b[F",
       {Plain(KeyCode::kDelete), Plain(KeyCode::kInsert), Plain(KeyCode::kHome),
        Plain(KeyCode::kEnd), Plain(KeyCode::kHome), Plain(KeyCode::kEnd), Plain(KeyCode::kHome),
        Plain(KeyCode::kEnd)}},
      {"ctrl arrows move by words",
       "\x1b[1;5D\x1b[1;5C\x1b[1;2C",
       {Plain(KeyCode::kWordLeft), Plain(KeyCode::kWordRight), Plain(KeyCode::kRight)}},
      {"cursor report between keys",
       "a\x1b[24;17Rb",
       {Char('a'), Key{KeyCode::kCursorReport, 0, 24, 17}, Char('b')}},
      {"function keys are of no use",
       "\x1b[15~\x1bOPx",
       {Plain(KeyCode::kOther), Plain(KeyCode::kOther), Char('x')}},
      {"lone Esc after a pause", "\x1b", {Plain(KeyCode::kEscape)}},
      {"Esc then a key in one burst", "\x1bq", {Plain(KeyCode::kEscape), Char('q')}},
      {"Esc twice", "\x1b\x1b", {Plain(KeyCode::kEscape), Plain(KeyCode::kEscape)}},
      {"broken sequence is dropped, the byte kept", "\x1b[1\x03", {Ctrl('C')}},
      {"UTF-8",
       "\xc3\xa9x\xe2\x82\xac\xf0\x9f\x98\x80",
       {Unicode(0xe9), Char('x'), Unicode(0x20ac), Unicode(0x1f600)}},
      {"bytes that are no UTF-8 stand for themselves",
       "\xc3x\xa9\xe2\x82",
       {Byte(0xc3), Char('x'), Byte(0xa9), Byte(0xe2), Byte(0x82)}},
      {"the marked break condition",
       "a\xff\x00\x00"s + "b",
       {Char('a'), Plain(KeyCode::kBreak), Char('b')}},
      {"a marked byte 0xFF", "\xff\xff", {Byte(0xff)}},
      {"a byte marked as received with an error", "\xff\x00q"s, {Char('q')}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
  }

  // A runaway sequence is given up after 16 parameter bytes; what follows
  // is taken as typed.
  std::vector<Key> runaway(24, Char('1'));
  runaway.push_back(Char('A'));
  // Of the 40 digits, 16 are dropped with the sequence. The other 24 and the A come out as
  // characters, although A would have ended an arrow key.
  EXPECT_EQ(Decode("\x1b[" + std::string(40, '1') + "A"), runaway);
}

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  decoder.Push(0x1b);
  decoder.Push('[');
  // Esc and "[" could still become many keys, so Next gives nothing yet, and Pending tells the
  // caller to wait.
  EXPECT_TRUE(decoder.Pending());
  EXPECT_FALSE(decoder.Next());
  decoder.Push('3');
  decoder.Push('~');
  EXPECT_FALSE(decoder.Pending());
  // The "~" completes the sequence, so the key is ready without Expire.
  EXPECT_EQ(decoder.Next(), Plain(KeyCode::kDelete));

  // An unfinished sequence that times out gives no key at all.
  decoder.Push(0x1b);
  decoder.Push('[');
  // Unlike a lone Esc, which a pause turns into kEscape, a sequence already begun with "[" is
  // dropped whole.
  decoder.Expire();
  EXPECT_FALSE(decoder.Next());
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
}  // namespace updisk::terminal
