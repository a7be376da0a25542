// A console that passes everything on to another and keeps the last line
// the run showed, typed answers included, so that the release record can
// give the text a disk or the run ended with ("DOS error 71").
#pragma once

#include <string>
#include <string_view>

#include "runtime/console.h"

namespace updisk::records {

class ShownLines : public runtime::Console {
 public:
  explicit ShownLines(runtime::Console& shown) : shown_(shown) {}

  // The last line that holds more than blanks: the one being written when
  // it does, else the last one ended; without its trailing blanks.
  std::string LastLine() const;

  void SetColours(int foreground, int background) override {
    shown_.SetColours(foreground, background);
  }
  void ClearScreen() override;
  void Write(std::string_view bytes) override;
  void WriteLineEnd() override;
  int Column() const override { return shown_.Column(); }
  std::string ReadLine() override;
  bool IsInteractive() const override { return shown_.IsInteractive(); }
  void WaitForKey() override { shown_.WaitForKey(); }
  void SuspendForCommand() override { shown_.SuspendForCommand(); }
  void ResumeAfterCommand() override { shown_.ResumeAfterCommand(); }

 private:
  void EndLine();

  runtime::Console& shown_;
  std::string current_;
  std::string last_;
};

}  // namespace updisk::records
