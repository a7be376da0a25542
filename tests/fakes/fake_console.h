// A scripted console: answers come from a list of lines, everything shown is
// recorded as the bytes a redirected console would write (a line end as
// CR LF, each line read echoed as typed).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/run_time_error.h"
#include "runtime/stream_console.h"

namespace updisk::testing {

class FakeConsole : public runtime::Console {
 public:
  FakeConsole() = default;
  explicit FakeConsole(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}

  void AddLine(std::string line) { lines_.push_back(std::move(line)); }
  // Makes the next ReadLine act as if the operator pressed Ctrl+C.
  void AddBreak() { lines_.push_back(kBreak); }

  void SetColours(int foreground, int background) override {
    foreground_ = foreground;
    background_ = background;
  }
  void ClearScreen() override {
    ++clears_;
    column_ = 0;
  }
  void Write(std::string_view bytes) override {
    for (unsigned char c : bytes) column_ = runtime::AdvanceColumn(column_, c);
    output_.append(bytes);
  }
  void WriteLineEnd() override {
    column_ = 0;
    output_ += "\r\n";
  }
  int Column() const override { return column_; }
  std::string ReadLine() override {
    if (lines_.empty()) throw runtime::RuntimeError(runtime::ErrorNumber::kInputPastEndOfFile);
    std::string line = lines_.front();
    lines_.pop_front();
    if (line == kBreak) throw runtime::BreakRequested();
    Write(line);
    WriteLineEnd();
    return line;
  }
  bool IsInteractive() const override { return interactive_; }
  void WaitForKey() override { ++keyWaits_; }
  void SuspendForCommand() override { ++suspends_; }
  void ResumeAfterCommand() override { ++resumes_; }

  // Everything shown so far.
  const std::string& output() const { return output_; }
  std::size_t linesLeft() const { return lines_.size(); }

  bool interactive_ = false;
  int foreground_ = -1;
  int background_ = -1;
  int clears_ = 0;
  int keyWaits_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;

 private:
  static constexpr const char* kBreak = "\x03<break>";
  std::deque<std::string> lines_;
  std::string output_;
  int column_ = 0;
};

}  // namespace updisk::testing
