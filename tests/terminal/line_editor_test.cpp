/*
 * Replays scripted keystrokes through the line editor and compares the text, the cursor and the
 * reported outcomes with expected values. ParseScript turns a script string into keys, and
 * ReplayKeys feeds them one by one to ApplyEditingKey, which changes a single LineState. Outcomes
 * other than kContinue are collected in order, so an empty list means the keys were handled inside
 * the editor. A replay starts from a fresh state, which keeps the table rows independent of each
 * other.
 */
#include "terminal/line_editor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace updisk::terminal {
namespace {

using terminal::Key;
using terminal::KeyCode;

Key Control(unsigned char byte) {
  return Key{KeyCode::kControl, byte, 0, 0};
}

// A key script: characters stand for themselves, <Name> for a key.
std::vector<Key> ParseScript(const std::string& script) {
  // Built once, on the first call. Control keys outside ^A to ^Z, such as ^] and ^\, need a row
  // here because the arithmetic below covers letters only.
  static const std::map<std::string, Key> names = {
      {"Enter", Control(13)},
      {"Bksp", Key{KeyCode::kBackspace, 0, 0, 0}},
      {"Del", Key{KeyCode::kDelete, 0, 0, 0}},
      {"Esc", Key{KeyCode::kEscape, 0, 0, 0}},
      {"Tab", Control(9)},
      {"Left", Key{KeyCode::kLeft, 0, 0, 0}},
      {"Right", Key{KeyCode::kRight, 0, 0, 0}},
      {"Up", Key{KeyCode::kUp, 0, 0, 0}},
      {"Down", Key{KeyCode::kDown, 0, 0, 0}},
      {"Home", Key{KeyCode::kHome, 0, 0, 0}},
      {"End", Key{KeyCode::kEnd, 0, 0, 0}},
      {"Ins", Key{KeyCode::kInsert, 0, 0, 0}},
      {"CtrlLeft", Key{KeyCode::kWordLeft, 0, 0, 0}},
      {"CtrlRight", Key{KeyCode::kWordRight, 0, 0, 0}},
      {"F5", Key{KeyCode::kOther, 0, 0, 0}},
      {"^]", Control(29)},
      {"^\\", Control(28)},
      {"Break", Key{KeyCode::kBreak, 0, 0, 0}},
      {"e-acute", Key{KeyCode::kUnicode, 0, 0, 0, U'\u00e9'}},
      {"euro", Key{KeyCode::kUnicode, 0, 0, 0, U'\u20ac'}},
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      keys.push_back(Key{KeyCode::kCharacter, static_cast<unsigned char>(script[i]), 0, 0});
      continue;
    }
    // The search starts behind the first character of the name, so a name has at least one. A
    // script must close each '<', since the loop continues from the position found here.
    const std::size_t close = script.find('>', i + 2);
    const std::string name = script.substr(i + 1, close - i - 1);
    // Leaves i on the '>', and the loop's own increment steps past it.
    i = close;
    // Clearing the upper bits of a capital letter gives its control code: 'R' is 0x52, so <^R>
    // becomes 0x12, or 18.
    if (name.size() == 2 && name[0] == '^' && name[1] >= 'A' && name[1] <= 'Z') {
      keys.push_back(Control(static_cast<unsigned char>(name[1] & 0x1f)));
    } else {
      // at() throws on an unknown name, so a typing error in a script fails the test instead of
      // dropping a key.
      keys.push_back(names.at(name));
    }
  }
  return keys;
}

struct Replay {
  LineState state;
  std::vector<EditOutcome> outcomes;  // all but kContinue
};

Replay ReplayKeys(const std::string& script, int startColumn = 0) {
  Replay replay;
  // Set before the first key, because the width of a tab depends on the column where the line
  // starts.
  replay.state.startColumn = startColumn;
  for (const Key& key : ParseScript(script)) {
    const EditOutcome outcome = ApplyEditingKey(replay.state, key);
    if (outcome != EditOutcome::kContinue) replay.outcomes.push_back(outcome);
  }
  return replay;
}

struct EditCase {
  std::string script;
  std::string text;
  std::size_t cursor;
  int startColumn = 0;
};

TEST(LineEditor, EditingKeysChangeTextAndCursor) {
  // Longer than an 80 column row: Up from 100 goes to 20 and a second Up has no row to go to. Down
  // from 1 goes to 81, and another would need 161, past the end.
  const std::string hundred(100, 'x');
  // In the tab row that starts at column 19 the next stop is 24, hence 5 blanks. The words of "one
  // two  three" start at 0, 4 and 9, and its end is 14.
  const EditCase cases[] = {
      {"abc", "abc", 3},
      // Overwrite mode at first: typing replaces, at the end it adds.
      {"abcd<Left><Left>XY", "abXY", 4},
      {"ab<Left>XYZ", "aXYZ", 4},
      // Insert mode, switched on and off.
      {"abcd<Left><Left><^R>XY", "abXYcd", 4},
      {"abcd<Left><Left><Ins>XY<Ins>Z", "abXYZd", 5},
      {"abc<Left><Bksp>", "ac", 1},
      {"<Bksp>a<^H><^H>", "", 0},
      {"abc<Home><Del>", "bc", 0},
      {"abc<Del>", "abc", 3},
      {"abc<Esc>x", "x", 1},
      {"abc<Left><^U>", "", 0},
      {"abcdef<Left><Left><Left><^E>", "abc", 3},
      {"abc<^K>", "abc", 0},
      {"abc<^K><^N>", "abc", 3},
      {"abc<Home><End>", "abc", 3},
      {"abc<Left><Left><Left><Left><Right><^\\>", "abc", 2},
      {"abc<^]>", "abc", 2},
      // Words: blank-separated runs.
      {"one two  three<^B>", "one two  three", 9},
      {"one two  three<^B><^B>", "one two  three", 4},
      {"one two  three<CtrlLeft><CtrlLeft><CtrlLeft><^B>", "one two  three", 0},
      {"one two  three<^K><^F>", "one two  three", 4},
      {"one two  three<^K><CtrlRight><^F>", "one two  three", 9},
      {"one two  three<^F>", "one two  three", 14},
      // Tab: blanks to the next multiple of 8 on the screen, inserted.
      {"ab<Tab>x", "ab      x", 9},
      {"<Tab>", "     ", 5, 19},
      {"abc<^K><Tab>", "        abc", 8},
      // Up and down by a screen row within a line longer than the row.
      {hundred, hundred, 100},
      {hundred + "<Up>", hundred, 20},
      {hundred + "<Up><Up>", hundred, 20},
      {hundred + "<Up><Down>", hundred, 100},
      {hundred + "<^K><Right><Down><Down>", hundred, 81},
      // Keys bound to nothing change nothing.
      {"<^A><F5>a<^Z>", "a", 1},
  };
  for (const EditCase& c : cases) {
    const Replay replay = ReplayKeys(c.script, c.startColumn);
    EXPECT_EQ(replay.state.text, c.text) << c.script;
    EXPECT_EQ(replay.state.cursor, c.cursor) << c.script;
    // Keys without effect, such as Bksp at the start of the line, must not count as refused
    // either.
    EXPECT_TRUE(replay.outcomes.empty()) << c.script;
  }
}

TEST(LineEditor, EnterBreakAndKeyLineAreForTheConsole) {
  EXPECT_EQ(ReplayKeys("ab<Enter>").outcomes, std::vector{EditOutcome::kAccept});
  // ^J is byte 10 and Enter is byte 13; both accept the line.
  EXPECT_EQ(ReplayKeys("ab<^J>").outcomes, std::vector{EditOutcome::kAccept});
  EXPECT_EQ(ReplayKeys("ab<^C>").outcomes, std::vector{EditOutcome::kBreak});
  EXPECT_EQ(ReplayKeys("ab<Break>").outcomes, std::vector{EditOutcome::kBreak});
  const Replay shown = ReplayKeys("ab<^T>c<^T>");
  EXPECT_EQ(shown.outcomes,
            (std::vector{EditOutcome::kToggleKeyLine, EditOutcome::kToggleKeyLine}));
  EXPECT_EQ(shown.state.text, "abc");
}

TEST(LineEditor, AtMost255Characters) {
  const std::string full(255, 'a');
  // In overwrite mode a character typed at the end still adds one, so the 256th is refused.
  Replay replay = ReplayKeys(full + "b");
  EXPECT_EQ(replay.state.text, full);
  EXPECT_EQ(replay.outcomes, std::vector{EditOutcome::kRefused});

  // Inserting into a full line is refused; overwriting in it is not.
  replay = ReplayKeys(full + "<^K><^R>b");
  EXPECT_EQ(replay.state.text, full);
  EXPECT_EQ(replay.state.cursor, 0u);
  EXPECT_EQ(replay.outcomes, std::vector{EditOutcome::kRefused});
  replay = ReplayKeys(full + "<^K>b");
  EXPECT_EQ(replay.state.text, "b" + full.substr(1));
  EXPECT_TRUE(replay.outcomes.empty());

  // A tab that does not fit whole is refused whole.
  replay = ReplayKeys(std::string(250, 'a') + "<Tab>");
  EXPECT_EQ(replay.state.text, std::string(250, 'a'));
  EXPECT_EQ(replay.outcomes, std::vector{EditOutcome::kRefused});
}

// Typed beyond ASCII: the screen's own character for what was typed.
TEST(LineEditor, CharactersBeyondAsciiAreTheScreensOwn) {
  // U+00E9 has the code 0x82 in code page 437. The euro sign has no code there, so it is refused
  // and the text stays as it was.
  Replay replay = ReplayKeys("caf<e-acute>");
  EXPECT_EQ(replay.state.text, "caf\x82");
  EXPECT_TRUE(replay.outcomes.empty());
  replay = ReplayKeys("5<euro>");
  EXPECT_EQ(replay.state.text, "5");
  EXPECT_EQ(replay.outcomes, std::vector{EditOutcome::kRefused});
}

TEST(LineEditor, KeyLineFitsTheRowAndShowsTheMode) {
  EXPECT_LE(KeyLineText(false).size(), 80u);
  EXPECT_TRUE(KeyLineText(false).ends_with("Ovr"));
  EXPECT_TRUE(KeyLineText(true).ends_with("Ins"));
}

}  // namespace
}  // namespace updisk::terminal
