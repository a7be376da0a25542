#include "runtime/stream_console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "dos/code_page.h"
#include "host/process_signals.h"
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

StreamConsole::StreamConsole(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd), glyphs_(::isatty(outputFd) != 0) {}

StreamConsole::~StreamConsole() {
  Flush();
}

void StreamConsole::Flush() {
  // On a terminal every byte shows as its glyph, as on the screen.
  if (glyphs_) pending_ = dos::TerminalText(pending_);
  std::string_view bytes = pending_;
  while (!bytes.empty()) {
    const ssize_t written = ::write(outputFd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      break;  // a closed output loses the text, as a screen that is not looked at
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  pending_.clear();
}

void StreamConsole::Write(std::string_view bytes) {
  for (unsigned char c : bytes) column_ = AdvanceColumn(column_, c);
  pending_ += bytes;
}

void StreamConsole::WriteLineEnd() {
  column_ = 0;
  pending_ += "\r\n";
  Flush();
}

int StreamConsole::ReadByte(bool breakable) {
  unsigned char byte;
  for (;;) {
    if (breakable && !host::WaitForInputOrBreak(inputFd_)) {
      host::ClearBreak();
      // The break empties the keyboard buffer.
      if (::isatty(inputFd_)) ::tcflush(inputFd_, TCIFLUSH);
      throw BreakRequested();
    }
    const ssize_t got = ::read(inputFd_, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

namespace {

// Looks at the next byte of a pipe without taking it: tee copies it into a
// pipe of our own and leaves it in the input. Returns the byte, -1 at the end
// of input, -2 when nothing can be told yet (no byte there, or no pipe).
int PeekPipeByte(int fd) {
  int copy[2];
  if (::pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0) return -2;
  int result = -2;
  const ssize_t teed = ::tee(fd, copy[1], 1, SPLICE_F_NONBLOCK);
  if (teed == 0) {
    result = -1;
  } else if (teed == 1) {
    unsigned char byte;
    if (::read(copy[0], &byte, 1) == 1) result = byte;
  }
  ::close(copy[0]);
  ::close(copy[1]);
  return result;
}

}  // namespace

void StreamConsole::ConsumeLineFeedAfterCarriageReturn() {
  if (::lseek(inputFd_, 0, SEEK_CUR) >= 0) {
    // A file can be looked into and stepped back.
    const int next = ReadByte();
    if (next != -1 && next != '\n') ::lseek(inputFd_, -1, SEEK_CUR);
    return;
  }
  const int next = PeekPipeByte(inputFd_);
  if (next == '\n') {
    ReadByte();
  } else if (next == -2) {
    // Nothing to look at yet: drop an LF when the next line is read.
    skipLeadingLineFeed_ = true;
  }
}

std::string StreamConsole::ReadLine() {
  std::string line;
  std::size_t refused = 0;
  bool any = false;
  Flush();             // the prompt shows while the line is awaited
  host::ClearBreak();  // a break key pressed before the line began has no effect
  // The echo makes a transcript read like the screen: the line as typed, a
  // beep for every character refused behind a full line, then Enter. A
  // break shows what was typed before it.
  const auto echo = [&] {
    Write(line);
    Write(std::string(refused, '\a'));
  };
  const auto take = [&](std::string_view bytes) {
    for (const char byte : bytes) {
      if (line.size() < static_cast<std::size_t>(kMaxLineLength)) {
        line.push_back(byte);
      } else {
        ++refused;
      }
    }
  };
  // A character written in UTF-8 (as a Linux editor or shell writes "ü")
  // becomes the byte code page 437 shows it as, as on the terminal; bytes
  // that make no such character are taken as they are.
  std::string sequence;
  const auto takeSequence = [&] {
    const auto byte = sequence.size() == dos::Utf8Length(static_cast<unsigned char>(sequence[0]))
                          ? dos::ByteForGlyph(dos::Utf8CodePoint(sequence))
                          : std::nullopt;
    take(byte ? std::string(1, static_cast<char>(*byte)) : sequence);
    sequence.clear();
  };
  for (;;) {
    int c;
    try {
      c = ReadByte(true);
    } catch (const BreakRequested&) {
      if (!sequence.empty()) takeSequence();
      echo();
      throw;
    }
    if (!sequence.empty()) {
      if (c >= 0 && (c & 0xc0) == 0x80) {
        sequence.push_back(static_cast<char>(c));
        if (sequence.size() == dos::Utf8Length(static_cast<unsigned char>(sequence[0]))) {
          takeSequence();
        }
        continue;
      }
      takeSequence();
    }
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
    if (dos::Utf8Length(static_cast<unsigned char>(c)) > 1) {
      sequence.push_back(static_cast<char>(c));
      continue;
    }
    take(std::string(1, static_cast<char>(c)));
  }
  if (!sequence.empty()) takeSequence();
  echo();
  WriteLineEnd();
  return line;
}

bool StreamConsole::IsInteractive() const {
  return ::isatty(inputFd_) && ::isatty(outputFd_);
}

void StreamConsole::WaitForKey() {
  Flush();
  ReadByte();
}

}  // namespace updisk::runtime
