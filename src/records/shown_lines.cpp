/*
 * Passes console traffic on while gathering its text into an unfinished line, which replaces the
 * remembered one at a line end unless blank.
 */
#include "records/shown_lines.h"

namespace updisk::records {

namespace {

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string ShownLines::LastLine() const {
  std::string current = WithoutTrailingBlanks(current_);
  return current.empty() ? last_ : current;
}

void ShownLines::EndLine() {
  std::string line = WithoutTrailingBlanks(std::move(current_));
  // A moved-from string's content is unspecified, so it is emptied explicitly.
  current_.clear();
  if (!line.empty()) last_ = std::move(line);
}

void ShownLines::ClearScreen() {
  shown_.ClearScreen();
  EndLine();
}

void ShownLines::Write(std::string_view bytes) {
  shown_.Write(bytes);
  for (const char c : bytes) {
    // CR LF ends two lines; the second is empty and leaves last_ alone.
    if (c == '\n' || c == '\r') {
      EndLine();
    } else {
      current_ += c;
    }
  }
}

void ShownLines::WriteLineEnd() {
  shown_.WriteLineEnd();
  EndLine();
}

std::string ShownLines::ReadLine() {
  std::string typed = shown_.ReadLine();
  // The answer joins its prompt: "Drive? " and "A:" give "Drive? A:".
  current_ += typed;
  EndLine();
  return typed;
}

}  // namespace updisk::records
