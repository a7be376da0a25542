#include "terminal/line_editor.h"

#include "dos/code_page.h"
#include "runtime/console.h"

namespace updisk::terminal {

namespace {

constexpr std::size_t kMaxLength = runtime::Console::kMaxLineLength;
constexpr std::size_t kRowWidth = runtime::Console::kWidth;

bool IsBlank(char c) {
  return c == ' ';
}

// Puts one character at the cursor in the current mode; false when that
// would make the line longer than allowed.
bool PutCharacter(LineState& state, char c) {
  // At the end of the line there is nothing to replace, so overwrite mode appends there. Only this
  // branch makes the text longer, so a line already at kMaxLength can still be typed over.
  if (state.insertMode || state.cursor == state.text.size()) {
    if (state.text.size() >= kMaxLength) return false;
    state.text.insert(state.cursor, 1, c);
  } else {
    state.text[state.cursor] = c;
  }
  ++state.cursor;
  return true;
}

EditOutcome TypeCharacter(LineState& state, const Key& key) {
  return PutCharacter(state, static_cast<char>(key.byte)) ? EditOutcome::kContinue
                                                          : EditOutcome::kRefused;
}

// A character typed beyond ASCII is the screen's character that looks like
// it; one the screen cannot show is refused.
EditOutcome TypeGlyph(LineState& state, const Key& key) {
  const auto byte = dos::ByteForGlyph(key.codePoint);
  if (!byte) return EditOutcome::kRefused;
  return PutCharacter(state, static_cast<char>(*byte)) ? EditOutcome::kContinue
                                                       : EditOutcome::kRefused;
}

// Blanks up to the next tab stop, inserted in either mode; refused whole
// when they do not all fit.
EditOutcome InsertTab(LineState& state, const Key&) {
  // Tab stops count from the screen's left edge, not from the line's start. With startColumn 5 and
  // cursor 6 the column is 11, so 5 blanks lead to column 16.
  const std::size_t column = (state.startColumn + state.cursor) % kRowWidth;
  // On a tab stop this gives 8, never 0, so a tab always moves on.
  const std::size_t blanks = 8 - column % 8;
  if (state.text.size() + blanks > kMaxLength) return EditOutcome::kRefused;
  state.text.insert(state.cursor, blanks, ' ');
  state.cursor += blanks;
  return EditOutcome::kContinue;
}

EditOutcome DeleteLeft(LineState& state, const Key&) {
  if (state.cursor > 0) {
    // The cursor steps back first, so that it stands on the character to erase.
    --state.cursor;
    state.text.erase(state.cursor, 1);
  }
  return EditOutcome::kContinue;
}

EditOutcome DeleteAtCursor(LineState& state, const Key&) {
  if (state.cursor < state.text.size()) state.text.erase(state.cursor, 1);
  return EditOutcome::kContinue;
}

EditOutcome ClearLine(LineState& state, const Key&) {
  state.text.clear();
  state.cursor = 0;
  return EditOutcome::kContinue;
}

EditOutcome EraseToEnd(LineState& state, const Key&) {
  // The cursor is never past the end, so this can only shorten the text.
  state.text.resize(state.cursor);
  return EditOutcome::kContinue;
}

EditOutcome MoveToStart(LineState& state, const Key&) {
  state.cursor = 0;
  return EditOutcome::kContinue;
}

EditOutcome MoveToEnd(LineState& state, const Key&) {
  state.cursor = state.text.size();
  return EditOutcome::kContinue;
}

// To the first character of the word left of the cursor.
EditOutcome MoveWordLeft(LineState& state, const Key&) {
  // Blanks go first, then the word before them: in "copy a.txt" the cursor goes from 10 to 5, and
  // from 5 to 0.
  std::size_t at = state.cursor;
  while (at > 0 && IsBlank(state.text[at - 1])) --at;
  while (at > 0 && !IsBlank(state.text[at - 1])) --at;
  state.cursor = at;
  return EditOutcome::kContinue;
}

// To the first character of the next word (the end when there is none).
EditOutcome MoveWordRight(LineState& state, const Key&) {
  // The rest of the current word goes first, then the blanks after it. From a blank only the
  // second loop moves.
  std::size_t at = state.cursor;
  const std::size_t size = state.text.size();
  while (at < size && !IsBlank(state.text[at])) ++at;
  while (at < size && IsBlank(state.text[at])) ++at;
  state.cursor = at;
  return EditOutcome::kContinue;
}

EditOutcome MoveLeft(LineState& state, const Key&) {
  if (state.cursor > 0) --state.cursor;
  return EditOutcome::kContinue;
}

EditOutcome MoveRight(LineState& state, const Key&) {
  if (state.cursor < state.text.size()) ++state.cursor;
  return EditOutcome::kContinue;
}

// Up and down move by a screen row within a line that wraps.
EditOutcome MoveRowUp(LineState& state, const Key&) {
  // One row up is the same column, kRowWidth characters back. A smaller offset stays put, since
  // the place above it would lie before the line's first character.
  if (state.cursor >= kRowWidth) state.cursor -= kRowWidth;
  return EditOutcome::kContinue;
}

EditOutcome MoveRowDown(LineState& state, const Key&) {
  // The position just after the last character is a valid target: with rows of 80 and 100
  // characters, 20 moves to 100 and 21 stays.
  if (state.cursor + kRowWidth <= state.text.size()) state.cursor += kRowWidth;
  return EditOutcome::kContinue;
}

EditOutcome SwitchInsertMode(LineState& state, const Key&) {
  state.insertMode = !state.insertMode;
  return EditOutcome::kContinue;
}

EditOutcome ToggleKeyLine(LineState&, const Key&) {
  return EditOutcome::kToggleKeyLine;
}
EditOutcome AcceptLine(LineState&, const Key&) {
  return EditOutcome::kAccept;
}
EditOutcome RequestBreak(LineState&, const Key&) {
  return EditOutcome::kBreak;
}

using EditAction = EditOutcome (*)(LineState&, const Key&);

struct KeyBinding {
  KeyCode code;
  unsigned char control;  // for kControl: the control byte; otherwise 0
  EditAction action;
};

// Keeps the low five bits of the letter: 'M' is 0x4D, which gives 13, the carriage return.
constexpr unsigned char Ctrl(char letter) {
  return static_cast<unsigned char>(letter & 0x1f);
}

// The control byte is compared for kControl rows only, so the kCharacter and kUnicode rows take
// every key of their kind.
constexpr KeyBinding kBindings[] = {
    {KeyCode::kControl, Ctrl('M'), AcceptLine},  // Enter
    {KeyCode::kControl, Ctrl('J'), AcceptLine},
    {KeyCode::kControl, Ctrl('C'), RequestBreak},
    {KeyCode::kBreak, 0, RequestBreak},  // Ctrl+Break
    {KeyCode::kBackspace, 0, DeleteLeft},
    {KeyCode::kControl, Ctrl('H'), DeleteLeft},
    {KeyCode::kDelete, 0, DeleteAtCursor},
    {KeyCode::kEscape, 0, ClearLine},
    {KeyCode::kControl, Ctrl('U'), ClearLine},
    {KeyCode::kControl, Ctrl('E'), EraseToEnd},
    {KeyCode::kControl, Ctrl('K'), MoveToStart},
    {KeyCode::kHome, 0, MoveToStart},
    {KeyCode::kControl, Ctrl('N'), MoveToEnd},
    {KeyCode::kEnd, 0, MoveToEnd},
    {KeyCode::kControl, Ctrl('B'), MoveWordLeft},
    {KeyCode::kWordLeft, 0, MoveWordLeft},
    {KeyCode::kControl, Ctrl('F'), MoveWordRight},
    {KeyCode::kWordRight, 0, MoveWordRight},
    {KeyCode::kControl, Ctrl('R'), SwitchInsertMode},
    {KeyCode::kInsert, 0, SwitchInsertMode},
    {KeyCode::kControl, Ctrl('I'), InsertTab},
    {KeyCode::kControl, Ctrl('T'), ToggleKeyLine},
    {KeyCode::kLeft, 0, MoveLeft},
    {KeyCode::kRight, 0, MoveRight},
    {KeyCode::kUp, 0, MoveRowUp},
    {KeyCode::kDown, 0, MoveRowDown},
    // The screen's own cursor controls, typed as Ctrl+\ Ctrl+] Ctrl+^ Ctrl+_.
    {KeyCode::kControl, 28, MoveRight},
    {KeyCode::kControl, 29, MoveLeft},
    {KeyCode::kControl, 30, MoveRowUp},
    {KeyCode::kControl, 31, MoveRowDown},
    {KeyCode::kCharacter, 0, TypeCharacter},
    {KeyCode::kUnicode, 0, TypeGlyph},
};

constexpr std::string_view kKeyLineKeys =
    "^U Clear ^E Erase-to-end ^K Start ^N End ^B/^F Word ^R Insert ^T Keys";
constexpr std::size_t kModeColumn = 76;
// Keeps at least one blank before the mode, and keeps the resize in KeyLineText from cutting the
// list of keys.
static_assert(kKeyLineKeys.size() < kModeColumn);

}  // namespace

EditOutcome ApplyEditingKey(LineState& state, const Key& key) {
  for (const KeyBinding& binding : kBindings) {
    if (binding.code != key.code) continue;
    if (key.code == KeyCode::kControl && binding.control != key.byte) continue;
    return binding.action(state, key);
  }
  // An unbound key gives the same outcome as an ordinary edit, with the state untouched.
  return EditOutcome::kContinue;
}

std::string KeyLineText(bool insertMode) {
  std::string line(kKeyLineKeys);
  // Padding to a fixed column keeps the mode in one place; with its three letters the line is 79
  // characters long.
  line.resize(kModeColumn, ' ');
  line += insertMode ? "Ins" : "Ovr";
  return line;
}

}  // namespace updisk::terminal
