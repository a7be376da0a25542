// The line editor's state and its editing keys, apart from drawing: a key
// changes the text, the cursor or the insert mode, and says what else the
// console has to do (beep, show or hide the key line, end the line, break).
// Every key is a small named action, bound to its keys through one table.
#pragma once

#include <cstddef>
#include <string>

#include "terminal/key_decoder.h"

namespace updisk::terminal {

struct LineState {
  std::string text;
  std::size_t cursor = 0;  // 0 to text.size()
  // Every line starts in overwrite mode, as on the DOS screen: a typed
  // character replaces the one under the cursor (at the end of the line it
  // is added). Ctrl+R or Ins switches to insert mode and back.
  bool insertMode = false;
  // The screen column of the line's first character: tab stops and rows
  // are screen columns.
  int startColumn = 0;
};

enum class EditOutcome {
  kContinue,       // redraw if anything changed, read the next key
  kRefused,        // beep; the line is unchanged
  kToggleKeyLine,  // show or hide the key line on the last row
  kAccept,         // Enter: the line is complete
  kBreak,          // Ctrl+C: the operator breaks off the program
};

// Looks the key up in the binding table and performs its action. A key that
// is bound to nothing is ignored.
EditOutcome ApplyEditingKey(LineState& state, const Key& key);

// The key line listing the editing keys (at most 80 characters), ending in
// the current mode.
std::string KeyLineText(bool insertMode);

}  // namespace updisk::terminal
