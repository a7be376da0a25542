#include "terminal/key_decoder.h"

#include <charconv>
#include <optional>
#include <vector>

#include "dos/code_page.h"

namespace updisk::terminal {

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kMarkByte = 0xff;

// The numbers of a parameter text such as "1;5"; an empty field counts as 0.
std::vector<int> ParseParameters(const std::string& text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    const std::string field = text.substr(start, end - start);
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    numbers.push_back(value);
    if (end == std::string::npos) return numbers;
    start = end + 1;
  }
}

// The xterm modifier parameter: 5 means Ctrl (1 + 4), 6 Shift+Ctrl, ...
bool HasCtrl(const std::vector<int>& numbers) {
  // The bits are stored plus one: 5 - 1 = 4 has the Ctrl bit, 6 - 1 = 5 has it too, 2 - 1 = 1 does
  // not. The test for at least 2 keeps out an empty field, since 0 - 1 has all bits set and would
  // pass for Ctrl.
  return numbers.size() >= 2 && numbers[1] >= 2 && ((numbers[1] - 1) & 4) != 0;
}

// The cursor keys, sent alike as CSI and as SS3 sequences; with Ctrl the
// horizontal arrows move by words.
std::optional<KeyCode> CursorKey(unsigned char final, bool ctrl) {
  switch (final) {
    case 'A':
      return KeyCode::kUp;
    case 'B':
      return KeyCode::kDown;
    case 'C':
      return ctrl ? KeyCode::kWordRight : KeyCode::kRight;
    case 'D':
      return ctrl ? KeyCode::kWordLeft : KeyCode::kLeft;
    case 'H':
      return KeyCode::kHome;
    case 'F':
      return KeyCode::kEnd;
    default:
      return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Push(unsigned char byte) {
  // Each branch that ends a sequence returns to kGround before it calls a handler, because
  // PushGround may itself start a new sequence and its state must not be overwritten.
  switch (state_) {
    case State::kGround:
      PushGround(byte);
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kControlSequence;
        parameters_.clear();
      } else if (byte == 'O') {
        state_ = State::kSingleShift;
      } else {
        // Esc pressed and then another key in the same burst.
        state_ = State::kGround;
        Emit(KeyCode::kEscape);
        PushGround(byte);
      }
      return;
    case State::kControlSequence:
      // A byte from 0x40 to 0x7e ends the sequence and names it; those from 0x20 to 0x3f are
      // collected. In ESC [ 1 ; 5 C the text "1;5" is collected and C ends it, giving kWordRight.
      // A seventeenth parameter byte drops the sequence.
      if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::kGround;
        FinishControlSequence(byte);
      } else if (byte >= 0x20 && byte <= 0x3f && parameters_.size() < kMaxSequenceLength) {
        parameters_.push_back(static_cast<char>(byte));
      } else {
        // Not a sequence after all (or a runaway one): drop it and start
        // afresh with this byte.
        state_ = State::kGround;
        PushGround(byte);
      }
      return;
    case State::kSingleShift:
      state_ = State::kGround;
      FinishSingleShift(byte);
      return;
    case State::kUtf8:
      PushUtf8(byte);
      return;
    case State::kMark:
    case State::kMarkZero:
      PushMark(byte);
      return;
  }
}

void KeyDecoder::PushUtf8(unsigned char byte) {
  if ((byte & 0xc0) != 0x80) {
    // Not UTF-8 after all: the bytes stand for themselves.
    state_ = State::kGround;
    for (unsigned char taken : utf8_) Emit(KeyCode::kCharacter, taken);
    PushGround(byte);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8Length_) return;
  state_ = State::kGround;
  Key key{KeyCode::kUnicode};
  key.codePoint = dos::Utf8CodePoint(utf8_);
  keys_.push_back(key);
}

// Handles the bytes after 0xFF. 0xFF 0xFF gives the character 0xFF, 0xFF 0 0 a break, and 0xFF 0
// "A" just "A". Any other byte after 0xFF is decoded by itself and the mark is dropped.
void KeyDecoder::PushMark(unsigned char byte) {
  if (state_ == State::kMark) {
    if (byte == kMarkByte) {
      state_ = State::kGround;
      Emit(KeyCode::kCharacter, kMarkByte);
    } else if (byte == 0) {
      state_ = State::kMarkZero;
    } else {
      state_ = State::kGround;  // no mark the terminal makes
      PushGround(byte);
    }
    return;
  }
  state_ = State::kGround;
  if (byte == 0) {
    Emit(KeyCode::kBreak);
  } else {
    PushGround(byte);  // a byte received with an error: taken as it came
  }
}

void KeyDecoder::PushGround(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == kMarkByte) {
    state_ = State::kMark;
  } else if (dos::Utf8Length(byte) != 0) {
    state_ = State::kUtf8;
    utf8_.assign(1, static_cast<char>(byte));
    utf8Length_ = dos::Utf8Length(byte);
  } else if (byte < 32) {
    Emit(KeyCode::kControl, byte);
  } else if (byte == 127) {
    Emit(KeyCode::kBackspace);
  } else {
    Emit(KeyCode::kCharacter, byte);
  }
}

void KeyDecoder::FinishControlSequence(unsigned char final) {
  const std::vector<int> numbers = ParseParameters(parameters_);
  const bool ctrl = HasCtrl(numbers);
  if (const auto key = CursorKey(final, ctrl)) return Emit(*key);
  switch (final) {
    case 'R':
      // A cursor report needs both numbers, each from 1: ESC [ 24 ; 80 R is row 24, column 80.
      // With any other parameters the sequence is kOther.
      if (numbers.size() == 2 && numbers[0] > 0 && numbers[1] > 0) {
        keys_.push_back(Key{KeyCode::kCursorReport, 0, numbers[0], numbers[1]});
        return;
      }
      return Emit(KeyCode::kOther);
    case '~':
      // The first number names the key, so ESC [ 3 ~ is kDelete; Home and End each have two
      // numbers. A modifier in the second field is ignored here.
      switch (numbers[0]) {
        case 1:
        case 7:
          return Emit(KeyCode::kHome);
        case 2:
          return Emit(KeyCode::kInsert);
        case 3:
          return Emit(KeyCode::kDelete);
        case 4:
        case 8:
          return Emit(KeyCode::kEnd);
        default:
          return Emit(KeyCode::kOther);
      }
    default:
      return Emit(KeyCode::kOther);
  }
}

// These sequences are decoded without parameters, so Ctrl is never seen and the arrows always move
// by single steps.
void KeyDecoder::FinishSingleShift(unsigned char final) {
  Emit(CursorKey(final, false).value_or(KeyCode::kOther));
}

// Bytes of an unfinished UTF-8 character come out as single characters, while an unfinished
// control sequence, single shift or mark disappears. In kGround nothing happens, and keys already
// queued stay.
void KeyDecoder::Expire() {
  if (state_ == State::kEscape) Emit(KeyCode::kEscape);
  if (state_ == State::kUtf8) {
    for (unsigned char taken : utf8_) Emit(KeyCode::kCharacter, taken);
  }
  state_ = State::kGround;
}

std::optional<Key> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace updisk::terminal
