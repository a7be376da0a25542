// Not a test on its own: the terminal tests start the test program with
// only this one and UPDISK_CONSOLE_DRIVER=1, so that the terminal console
// runs on a real terminal by itself; in any other run it skips. It asks for lines and shows each
// one in brackets; a line "!text" runs text as a command (with the console suspended around it),
// "=text" writes text with \xNN escapes to the screen, "terminate" dies of an uncaught exception,
// "quit" ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "runtime/console_output.h"
#include "runtime/run_time_error.h"
#include "terminal/terminal_console.h"

namespace updisk::runtime {
namespace {

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

TEST(ConsoleDriver, RunsTheConsoleOnTheTerminal) {
  if (std::getenv("UPDISK_CONSOLE_DRIVER") == nullptr) {
    GTEST_SKIP() << "the terminal tests' driver: runs only in the terminal they give it "
                    "(UPDISK_CONSOLE_DRIVER=1)";
  }
  terminal::TerminalConsole console(0, 1);
  console.SetColours(10, 0);
  console.ClearScreen();
  PrintLine(console, "Console ready");
  for (;;) {
    PrintText(console, "Line? ");
    std::string line;
    try {
      line = console.ReadLine();
    } catch (const BreakRequested&) {
      console.Write("*Break*");
      console.WriteLineEnd();
      PrintText(console, "Hit any key to return to system");
      console.WaitForKey();
      console.WriteLineEnd();
      return;
    }
    if (line == "quit") return;
    if (line == "terminate") std::terminate();
    if (line.starts_with("!")) {
      console.SuspendForCommand();
      [[maybe_unused]] const int status = std::system(line.substr(1).c_str());
      console.ResumeAfterCommand();
    } else if (line.starts_with("=")) {
      console.Write(Unescape(line.substr(1)));
    } else {
      PrintLine(console, "[" + line + "]");
    }
  }
}

}  // namespace
}  // namespace updisk::runtime
