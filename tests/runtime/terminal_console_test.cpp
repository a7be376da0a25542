#include "runtime/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

namespace updisk::runtime {
namespace {

TEST(TerminalConsoleTest, ACursorReportBeyondTheTerminalStaysOnIt) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo terminal here";
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(::ioctl(slave, TIOCSWINSZ, &size), 0);

  // The terminal answers every cursor query with a row far below its last
  // one (a report typed or pasted by hand can say anything).
  std::string drawn;
  std::thread terminal([&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
      drawn.append(buffer, static_cast<std::size_t>(got));
      if (drawn.find("\x1b[6n") != std::string::npos) {
        drawn.replace(drawn.find("\x1b[6n"), 4, "");
        const std::string answer = "\x1b[100000;1R";
        ASSERT_EQ(::write(master, answer.data(), answer.size()),
                  static_cast<ssize_t>(answer.size()));
      }
    }
  });
  { TerminalConsole console(slave, slave); }
  ::close(slave);
  terminal.join();
  ::close(master);
  // At most a screenful of line ends brings the cursor into the text window.
  EXPECT_LE(std::count(drawn.begin(), drawn.end(), '\n'), 25);
}

}  // namespace
}  // namespace updisk::runtime
