#include "runtime/stream_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fakes/error_of.h"
#include "runtime/console_output.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {
namespace {

// A temporary file holding `bytes`, open for reading at its start.
class InputFile {
 public:
  explicit InputFile(const std::string& bytes) {
    char name[] = "/tmp/updisk-console-XXXXXX";
    fd_ = ::mkstemp(name);
    ::unlink(name);
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~InputFile() { ::close(fd_); }
  int fd() const { return fd_; }
  off_t Offset() const { return ::lseek(fd_, 0, SEEK_CUR); }

 private:
  int fd_;
};

// A pipe holding `bytes` with its writing end closed.
class InputPipe {
 public:
  explicit InputPipe(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    fd_ = ends[0];
  }
  ~InputPipe() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string Rest() const {
    std::string rest;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) rest.append(buffer, got);
    return rest;
  }

 private:
  int fd_;
};

// Standard output as a temporary file, read back whole.
class Output {
 public:
  Output() : file_("") {}
  int fd() const { return file_.fd(); }
  std::string Bytes() const {
    std::string bytes;
    char buffer[512];
    for (ssize_t got, at = 0; (got = ::pread(fd(), buffer, sizeof buffer, at)) > 0; at += got) {
      bytes.append(buffer, got);
    }
    return bytes;
  }

 private:
  InputFile file_;
};

using testing::ErrorOf;

TEST(StreamConsole, LinesEndAtCrLfOrCrLf) {
  const std::string input = "one\rtwo\nthree\r\n\r\nfive";
  const std::vector<std::string> expected = {"one", "two", "three", "", "five"};
  InputFile file(input);
  InputPipe pipe(input);
  for (int fd : {file.fd(), pipe.fd()}) {
    Output out;
    StreamConsole console(fd, out.fd());
    for (const auto& line : expected) EXPECT_EQ(console.ReadLine(), line);
    EXPECT_EQ(ErrorOf([&] { console.ReadLine(); }), 62);
    EXPECT_EQ(out.Bytes(), "one\r\ntwo\r\nthree\r\n\r\nfive\r\n");
  }
}

TEST(StreamConsole, EmptyInputIsInputPastEndOfFile) {
  InputFile file("");
  Output out;
  StreamConsole console(file.fd(), out.fd());
  EXPECT_EQ(ErrorOf([&] { console.ReadLine(); }), 62);
  EXPECT_EQ(out.Bytes(), "");
}

TEST(StreamConsole, ReadsNothingBehindTheLineEnd) {
  struct Case {
    std::string input;
    off_t offset;
  };
  for (const auto& c : std::vector<Case>{{"ab\r\nnext", 4}, {"ab\rnext", 3}, {"ab\nnext", 3}}) {
    InputFile file(c.input);
    Output out;
    StreamConsole console(file.fd(), out.fd());
    EXPECT_EQ(console.ReadLine(), "ab");
    EXPECT_EQ(file.Offset(), c.offset) << c.input;
  }
  // A pipe cannot step back; what follows the line stays for the next reader.
  for (const std::string input : {"ab\r\nnext\n", "ab\rnext\n", "ab\nnext\n"}) {
    InputPipe pipe(input);
    Output out;
    StreamConsole console(pipe.fd(), out.fd());
    EXPECT_EQ(console.ReadLine(), "ab");
    EXPECT_EQ(pipe.Rest(), "next\n") << input;
  }
}

TEST(StreamConsole, KeepsTheFirst255CharactersAndBeepsForEachRefusedOne) {
  const std::string full(255, 'x');
  InputFile file(full + "\n" + full + "yz\n");
  Output out;
  StreamConsole console(file.fd(), out.fd());
  EXPECT_EQ(console.ReadLine(), full);
  EXPECT_EQ(console.ReadLine(), full);
  EXPECT_EQ(out.Bytes(), full + "\r\n" + full + "\a\a\r\n");
}

// An answer written in UTF-8 reads as the DOS characters it shows, as on
// the terminal: "ü" is the byte 0x81. Bytes that make no character code
// page 437 has are taken as they are, a DOS byte among them.
TEST(StreamConsole, ACharacterInUtf8IsItsCodePageByte) {
  struct Case {
    std::string typed;
    std::string read;
  };
  const Case cases[] = {
      {"\xc3\xbc"
       "1",
       "\x81"
       "1"},                             // ü
      {"N\xe2\x95\x90", "N\xcd"},        // a box-drawing character, three bytes
      {"\xe2\x82\xac", "\xe2\x82\xac"},  // € is not in code page 437
      {"\x81"
       "1",
       "\x81"
       "1"},               // a DOS byte
      {"a\xc3", "a\xc3"},  // a sequence cut short by the line end
      {"\xc3"
       "b",
       "\xc3"
       "b"},                                     // one cut short by another character
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // four bytes, no DOS character
  };
  for (const Case& test : cases) {
    InputPipe pipe(test.typed + "\n");
    Output out;
    StreamConsole console(pipe.fd(), out.fd());
    EXPECT_EQ(console.ReadLine(), test.read) << test.typed;
  }
  // The 255 characters of a line are counted as DOS characters.
  std::string typed;
  for (int i = 0; i < 256; ++i) typed += "\xc3\xbc";
  InputFile file(typed + "\n");
  Output out;
  StreamConsole console(file.fd(), out.fd());
  EXPECT_EQ(console.ReadLine(), std::string(255, '\x81'));
  EXPECT_EQ(out.Bytes(), std::string(255, '\x81') + "\a\r\n");
}

TEST(StreamConsole, WritesLineEndsAsCrLfAndTracksTheColumn) {
  InputFile file("");
  Output out;
  {
    StreamConsole console(file.fd(), out.fd());
    console.SetColours(10, 0);
    console.ClearScreen();
    console.Write("abc");
    EXPECT_EQ(console.Column(), 3);
    console.WriteLineEnd();
    EXPECT_EQ(console.Column(), 0);
    console.Write(std::string(79, 'x'));
    EXPECT_EQ(console.Column(), 79);
    console.Write("y");  // the right edge continues on the next row
    EXPECT_EQ(console.Column(), 0);
  }
  EXPECT_EQ(out.Bytes(), "abc\r\n" + std::string(79, 'x') + "y");
}

// Clearing writes nothing, but the next text starts a fresh row, as on the
// screen: the wrap rule counts from the first column.
TEST(StreamConsole, ClearingStartsTheRowAfresh) {
  InputFile file("");
  Output out;
  {
    StreamConsole console(file.fd(), out.fd());
    console.Write(std::string(70, 'a'));
    console.ClearScreen();
    EXPECT_EQ(console.Column(), 0);
    PrintText(console, std::string(20, 'b'));
  }
  EXPECT_EQ(out.Bytes(), std::string(70, 'a') + std::string(20, 'b'));
}

// Output goes out a line at a time, and a part of a line goes out whenever
// someone else may look: before a line is read (the prompt shows while the
// operator types), before a command (its output follows ours), before the
// key wait and when the console ends.
TEST(StreamConsole, WritesWholeLinesAndWhatStandsBeforeEveryWait) {
  InputFile file("answer\nk");
  Output out;
  {
    StreamConsole console(file.fd(), out.fd());
    console.Write("Set #");
    console.Write(" 1 ");
    EXPECT_EQ(out.Bytes(), "");
    console.WriteLineEnd();
    EXPECT_EQ(out.Bytes(), "Set # 1 \r\n");
    console.Write("Name? ");
    console.SuspendForCommand();
    EXPECT_EQ(out.Bytes(), "Set # 1 \r\nName? ");
    console.ResumeAfterCommand();
    EXPECT_EQ(console.ReadLine(), "answer");
    console.Write("Hit any key");
    console.WaitForKey();
    EXPECT_EQ(out.Bytes(), "Set # 1 \r\nName? answer\r\nHit any key");
    console.Write("*Break*");
  }
  EXPECT_EQ(out.Bytes(), "Set # 1 \r\nName? answer\r\nHit any key*Break*");
}

// The prompt is out before the console waits for the line behind it.
TEST(StreamConsole, ThePromptShowsWhileTheLineIsAwaited) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  std::thread operatorAtTheKeyboard([&] {
    // Should the prompt not come, the answer is typed after a while anyway.
    std::string shown;
    struct pollfd prompt {};
    prompt.fd = output[0];
    prompt.events = POLLIN;
    char byte;
    while (shown != "Name? " && ::poll(&prompt, 1, 5000) == 1 && ::read(output[0], &byte, 1) == 1) {
      shown += byte;
    }
    EXPECT_EQ(shown, "Name? ");
    ASSERT_EQ(::write(input[1], "x\n", 2), 2);
  });
  {
    StreamConsole console(input[0], output[1]);
    console.Write("Name? ");
    EXPECT_EQ(console.ReadLine(), "x");
  }
  operatorAtTheKeyboard.join();
  for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}

TEST(StreamConsole, BreakKeyEndsTheLineBeingReadAndNothingElse) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Output out;
  {
    StreamConsole console(ends[0], out.fd());
    ::raise(SIGINT);  // no line is being read: no effect
    ASSERT_EQ(::write(ends[1], "ab\n", 3), 3);
    EXPECT_EQ(console.ReadLine(), "ab");

    // Half a line, then nothing: the line is awaited until the break key
    // comes, once what was typed has been taken. What was typed shows.
    ASSERT_EQ(::write(ends[1], "cd", 2), 2);
    std::atomic<bool> broken = false;
    const pthread_t reader = ::pthread_self();
    std::thread operatorAtTheKeyboard([&] {
      while (!broken) {
        int waiting = 0;
        ::ioctl(ends[0], FIONREAD, &waiting);
        if (waiting == 0) ::pthread_kill(reader, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    EXPECT_THROW(console.ReadLine(), BreakRequested);
    broken = true;
    operatorAtTheKeyboard.join();
  }
  EXPECT_EQ(out.Bytes(), "ab\r\ncd");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(StreamConsole, BreakKeyJustBeforeTheWaitBeginsIsNotMissed) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Output out;
  {
    StreamConsole console(ends[0], out.fd());
    // The key arrives while the line is read but before the console waits
    // for input: held off here, it is pending when the wait begins.
    sigset_t breakKey, before;
    sigemptyset(&breakKey);
    sigaddset(&breakKey, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &breakKey, &before);
    ::raise(SIGINT);
    // Should the wait miss the key, the input ends a little later.
    std::thread endOfInput([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ::close(ends[1]);
    });
    EXPECT_THROW(console.ReadLine(), BreakRequested);
    endOfInput.join();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ::close(ends[0]);
}

// The break keys and the requests to end are the console's while it lives;
// afterwards they do what they did before it, in this process as in the
// program.
TEST(StreamConsole, GivesTheSignalsBackWhenItEnds) {
  const auto handlers = [] {
    std::vector<void (*)(int)> found;
    for (const int signalNumber : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      ::sigaction(signalNumber, nullptr, &now);
      found.push_back(now.sa_handler);
    }
    return found;
  };
  const auto before = handlers();
  {
    InputFile file("");
    Output out;
    StreamConsole console(file.fd(), out.fd());
    EXPECT_NE(handlers(), before);
  }
  EXPECT_EQ(handlers(), before);
}

TEST(AdvanceColumn, ControlsMoveTheCursorAsOnTheScreen) {
  struct Case {
    int column;
    unsigned char byte;
    int after;
  };
  const std::vector<Case> cases = {
      {5, 'a', 6}, {79, 'a', 0}, {0, 9, 8},  {8, 9, 16}, {77, 9, 0}, {5, 7, 5},
      {5, 10, 0},  {5, 13, 0},   {5, 11, 0}, {5, 12, 0}, {5, 28, 6}, {79, 28, 79},
      {5, 29, 4},  {0, 29, 0},   {5, 30, 5}, {5, 31, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdvanceColumn(c.column, c.byte), c.after)
        << "column " << c.column << " byte " << int(c.byte);
  }
}

}  // namespace
}  // namespace updisk::runtime
