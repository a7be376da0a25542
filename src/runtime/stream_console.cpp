#include "runtime/stream_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/run_time_error.h"

namespace updisk::runtime {

int AdvanceColumn(int column, unsigned char byte) {
  switch (byte) {
    case 7:   // beep
    case 30:  // cursor up
    case 31:  // cursor down
      return column;
    case 9:
      return ((column / 8) + 1) * 8 % Console::kWidth;
    case 10:
    case 11:
    case 12:
    case 13:
      return 0;
    case 28:
      return column + 1 < Console::kWidth ? column + 1 : column;
    case 29:
      return column > 0 ? column - 1 : 0;
    default:
      return (column + 1) % Console::kWidth;
  }
}

StreamConsole::StreamConsole(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {}

void StreamConsole::WriteRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(outputFd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed output loses the text, as a screen that is not looked at
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void StreamConsole::Write(std::string_view bytes) {
  for (unsigned char c : bytes) column_ = AdvanceColumn(column_, c);
  WriteRaw(bytes);
}

void StreamConsole::WriteLineEnd() {
  column_ = 0;
  WriteRaw("\r\n");
}

int StreamConsole::ReadByte() {
  unsigned char byte;
  for (;;) {
    const ssize_t got = ::read(inputFd_, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

void StreamConsole::ConsumeLineFeedAfterCarriageReturn() {
  struct stat info;
  if (::fstat(inputFd_, &info) == 0 && S_ISREG(info.st_mode)) {
    // A file can be looked into and stepped back.
    const int next = ReadByte();
    if (next != -1 && next != '\n') ::lseek(inputFd_, -1, SEEK_CUR);
    return;
  }
  // A pipe cannot: drop the LF when the next line is read.
  skipLeadingLineFeed_ = true;
}

std::string StreamConsole::ReadLine() {
  std::string line;
  bool any = false;
  for (;;) {
    int c = ReadByte();
    if (c == '\n' && skipLeadingLineFeed_ && !any) {
      skipLeadingLineFeed_ = false;
      continue;
    }
    skipLeadingLineFeed_ = false;
    if (c == -1) {
      if (!any) throw RuntimeError(ErrorNumber::kInputPastEndOfFile);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      ConsumeLineFeedAfterCarriageReturn();
      break;
    }
    if (line.size() < static_cast<std::size_t>(kMaxLineLength)) {
      line.push_back(static_cast<char>(c));
    } else {
      WriteRaw("\a");  // the character is refused with a beep
    }
  }
  // The echo makes a transcript read like the screen.
  Write(line);
  WriteLineEnd();
  return line;
}

bool StreamConsole::IsInteractive() const {
  return ::isatty(inputFd_) && ::isatty(outputFd_);
}

void StreamConsole::WaitForKey() {
  ReadByte();
}

}  // namespace updisk::runtime
