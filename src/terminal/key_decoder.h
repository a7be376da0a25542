// Turns the bytes a terminal sends for the keyboard into keys: plain
// characters, characters beyond ASCII in UTF-8, control keys, the escape
// sequences of the cursor and editing keys (arrows, Home, End, Ins, Del) and
// the break condition. Also recognises the terminal's answer to a cursor
// position query, which arrives in the same byte stream.
//
// The terminal marks what is not a plain byte (termios PARMRK): a break
// condition arrives as 0xFF 0 0, a byte 0xFF as 0xFF 0xFF.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace updisk::terminal {

enum class KeyCode {
  kCharacter,  // a printable character, in `byte` (also a byte beyond ASCII
               // that is no part of a UTF-8 sequence)
  kUnicode,    // a character beyond ASCII, sent in UTF-8: `codePoint`
  kControl,    // a control byte 0 to 31 other than ESC (Ctrl+A is 1), in `byte`
  kBackspace,  // DEL (127), as most terminals send for the Backspace key
  kEscape,     // the Esc key on its own
  kBreak,      // a break condition on the line (the Break key of a serial terminal)
  kUp,
  kDown,
  kLeft,
  kRight,
  kWordLeft,   // Ctrl+Left
  kWordRight,  // Ctrl+Right
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kCursorReport,  // the answer to ESC [ 6 n: `row` and `column`, from 1
  kOther,         // a sequence this program has no use for (F-keys, Page Up, ...)
};

struct Key {
  KeyCode code = KeyCode::kOther;
  unsigned char byte = 0;
  int row = 0;
  int column = 0;
  char32_t codePoint = 0;

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Takes the next byte from the terminal.
  void Push(unsigned char byte);
  // No further byte came in time: an ESC on its own is the Esc key, an
  // unfinished sequence is dropped.
  void Expire();
  // True while the bytes taken so far begin a sequence that is not complete.
  bool Pending() const { return state_ != State::kGround; }
  // The next complete key, oldest first.
  std::optional<Key> Next();

 private:
  enum class State {
    kGround,
    kEscape,
    kControlSequence,
    kSingleShift,
    kUtf8,      // inside a UTF-8 sequence
    kMark,      // after 0xFF
    kMarkZero,  // after 0xFF 0
  };
  static constexpr std::size_t kMaxSequenceLength = 16;

  void PushGround(unsigned char byte);
  void FinishControlSequence(unsigned char final);
  void FinishSingleShift(unsigned char final);
  void PushUtf8(unsigned char byte);
  void PushMark(unsigned char byte);
  void Emit(KeyCode code, unsigned char byte = 0) { keys_.push_back(Key{code, byte, 0, 0}); }

  State state_ = State::kGround;
  std::string parameters_;
  std::string utf8_;            // the bytes of the UTF-8 sequence so far
  std::size_t utf8Length_ = 0;  // how many it has in all
  std::deque<Key> keys_;
};

}  // namespace updisk::terminal
