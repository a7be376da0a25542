#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace updisk::terminal {
namespace {

// What a console drew on a pseudo terminal, and how often it asked where
// the cursor is.
struct Drawn {
  std::string text;  // without the queries
  int queries = 0;
};

// Runs `use` on a console on a pseudo terminal of 80x25 whose terminal
// answers every cursor query with `cursorReport` (an empty one: it never
// answers); returns what was drawn, or nothing where no pseudo terminal can
// be opened.
std::optional<Drawn> DrawnOnAPseudoTerminal(const std::string& cursorReport,
                                            const std::function<void(TerminalConsole&)>& use) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::nullopt;
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    ADD_FAILURE() << "the pseudo terminal's other end does not open";
    ::close(master);
    return std::nullopt;
  }
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  EXPECT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);

  Drawn drawn;
  std::thread terminal([&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
      drawn.text.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t query; (query = drawn.text.find("\x1b[6n")) != std::string::npos;) {
        drawn.text.erase(query, 4);
        ++drawn.queries;
        ASSERT_EQ(::write(master, cursorReport.data(), cursorReport.size()),
                  static_cast<ssize_t>(cursorReport.size()));
      }
    }
  });
  {
    TerminalConsole console(slave, slave);
    use(console);
  }
  ::close(slave);
  terminal.join();
  ::close(master);
  return drawn;
}

TEST(TerminalConsoleTest, ACursorReportBeyondTheTerminalStaysOnIt) {
  // A report typed or pasted by hand can say anything.
  const auto drawn = DrawnOnAPseudoTerminal("\x1b[100000;1R", [](TerminalConsole&) {});
  if (!drawn) GTEST_SKIP() << "no pseudo terminal here";
  // At most a screenful of line ends brings the cursor into the text window.
  EXPECT_LE(std::count(drawn->text.begin(), drawn->text.end(), '\n'), 25);
}

// The text palette's numbers (1 blue, 4 red, 6 brown, 14 yellow, ...) are
// not the terminal's colour numbers (1 red, 4 blue, 3 yellow).
TEST(TerminalConsoleTest, ColoursAreThoseOfTheTextPalette) {
  struct Case {
    int foreground;
    int background;
    const char* sequence;
  };
  const Case cases[] = {
      {10, 0, "\x1b[0;92;40m"}, {1, 4, "\x1b[0;34;41m"},  {4, 1, "\x1b[0;31;44m"},
      {3, 6, "\x1b[0;36;43m"},  {6, 3, "\x1b[0;33;46m"},  {14, 2, "\x1b[0;93;42m"},
      {9, 5, "\x1b[0;94;45m"},  {12, 7, "\x1b[0;91;47m"}, {15, 0, "\x1b[0;97;40m"},
      {8, 0, "\x1b[0;90;40m"},  {11, 0, "\x1b[0;96;40m"}, {13, 0, "\x1b[0;95;40m"},
  };
  for (const Case& c : cases) {
    const auto drawn = DrawnOnAPseudoTerminal("\x1b[1;1R", [&](TerminalConsole& console) {
      console.SetColours(c.foreground, c.background);
    });
    if (!drawn) GTEST_SKIP() << "no pseudo terminal here";
    EXPECT_NE(drawn->text.find(c.sequence), std::string::npos)
        << c.foreground << " on " << c.background;
  }
}

// After every command the console asks where the command left the cursor;
// a terminal that leaves a question unanswered is asked no more, so a run of
// two disks (15 commands) costs one wait, not fifteen.
TEST(TerminalConsoleTest, ATerminalThatDoesNotAnswerIsAskedOnce) {
  constexpr int kCommands = 15;
  struct Case {
    const char* terminal;
    std::string cursorReport;
    int queries;
  };
  const Case cases[] = {{"answering", "\x1b[3;1R", 1 + kCommands}, {"silent", "", 1}};
  for (const Case& c : cases) {
    const auto drawn = DrawnOnAPseudoTerminal(c.cursorReport, [](TerminalConsole& console) {
      for (int i = 0; i < kCommands; ++i) {
        console.SuspendForCommand();
        console.ResumeAfterCommand();
      }
    });
    if (!drawn) GTEST_SKIP() << "no pseudo terminal here";
    EXPECT_EQ(drawn->queries, c.queries) << c.terminal;
  }
}

}  // namespace
}  // namespace updisk::terminal
