// Output that reaches a terminal without the terminal console: updisk-cmd's,
// and updisk's when its input is redirected. Every byte shows as its code
// page 437 glyph in UTF-8, so a name holding a terminal escape or DOS bytes
// beyond ASCII can neither drive the terminal nor garble it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "e2e/e2e_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs a built program with its output (and with `errorsToo` its
// standard error) on a terminal (a pseudo-terminal that changes no byte)
// and its input from a file holding `input`; what the terminal got.
std::string OnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& input,
                       const std::map<std::string, std::string>& environment,
                       const fs::path& folder, bool errorsToo = false) {
  Workspace io;
  io.WriteFile("stdin", input);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
  termios modes{};
  ::tcgetattr(slave, &modes);
  ::cfmakeraw(&modes);
  ::tcsetattr(slave, TCSANOW, &modes);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> env = EnvironmentWithout([](std::string_view text) {
    return text.starts_with("UPDISK_") || text.starts_with("COMSPEC=");
  });
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<std::string> argv{BuiltProgram(program).string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const int in = ::open((io.root() / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t child = StartProgram(argv, env, folder, in, slave, errorsToo ? slave : -1);
  ::close(in);
  ::close(slave);
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has closed the terminal
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  WaitForProgram(child);
  return shown;
}

class TerminalGlyphs : public ::testing::Test {
 protected:
  TerminalGlyphs() {
    workspace_.MakeFolder("c");
    environment_["UPDISK_DRIVES"] = "C=" + (workspace_.root() / "c").string();
  }
  Workspace workspace_;
  std::map<std::string, std::string> environment_;
};

// ESC ] 0 ; ... BEL would set the terminal's title; 0x81 is no UTF-8.
constexpr const char* kTitleEscape = "\x1b]0;OWNED\x07";

TEST_F(TerminalGlyphs, UpdiskCmdShowsNamesAndTextAsTheirGlyphs) {
  workspace_.WriteFile("c/m\xc3\xbcll.txt", std::string(kTitleEscape) + "\x81\xdb\r\n");
  const std::string dir =
      OnTerminal("updisk-cmd", {"/C", "DIR"}, "", environment_, workspace_.root());
  EXPECT_THAT(dir, HasSubstr("M\xc3\xbcLL     TXT"));
  const std::string type =
      OnTerminal("updisk-cmd", {"/C", "TYPE M\x81LL.TXT"}, "", environment_, workspace_.root());
  // ESC is the arrow it shows as; BEL still rings; ü and the block for the
  // DOS bytes 0x81 and 0xDB.
  EXPECT_THAT(type, HasSubstr("\xe2\x86\x90]0;OWNED\x07\xc3\xbc\xe2\x96\x88\r\n"));
  for (const std::string& shown : {dir, type}) {
    EXPECT_THAT(shown, Not(HasSubstr("\x1b"))) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("\x81"))) << shown;
  }
}

TEST_F(TerminalGlyphs, UpdiskWithRedirectedInputShowsTheLinesItEchoesAsGlyphs) {
  const std::string shown = OnTerminal("updisk", {}, std::string(kTitleEscape) + "\x81\n",
                                       environment_, workspace_.root() / "c");
  EXPECT_THAT(shown, HasSubstr("Source drive [C:] .......... \xe2\x86\x90]0;OWNED\x07\xc3\xbc"));
  EXPECT_THAT(shown, HasSubstr("Error occurred: 1"));
  EXPECT_THAT(shown, Not(HasSubstr("\x1b")));
  EXPECT_THAT(shown, Not(HasSubstr("\x81")));
}

// zip2exe refuses an entry whose name holds a terminal escape, and its
// message, which names the entry, shows it as glyphs.
TEST_F(TerminalGlyphs, Zip2exeShowsAnEntrysNameAsItsGlyphs) {
  ZipWriter zip;
  zip.files = {{std::string(kTitleEscape) + ".TXT", "x"}};
  workspace_.WriteFile("c/NAME1.ZIP", zip.Build());
  const std::string shown =
      OnTerminal("zip2exe", {"NAME1"}, "", environment_, workspace_.root() / "c", true);
  EXPECT_THAT(shown, HasSubstr("zip2exe: NAME1.ZIP: \"\xe2\x86\x90]0;OWNED\x07.TXT\""));
  EXPECT_THAT(shown, Not(HasSubstr("\x1b"))) << shown;
}

}  // namespace
}  // namespace updisk::testing
